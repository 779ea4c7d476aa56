// Closing the launcher window while a bridge runs: the program's own shell,
// its setup hook and run-event callback, with the stand-in bridge started
// from the launcher page.

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "main/program_shell.h"
#include "program_harness.h"
#include "runner/bridge_process.h"
#include "runner/runner_host.h"
#include "shell_harness.h"
#include "support/runner_fixture.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;

bool bridge_running(App& app) {
  auto host = app.state<RunnerHost>();
  if (!host) return false;
  auto guard = host->bridge.lock();
  return guard && static_cast<bool>(**guard);
}

// What ends the program: the window manager's close button, or a signal
// sent to the process (logout, kill, Ctrl-C or Ctrl-\ in a terminal, the
// terminal closing).
struct Ending {
  const char* name;
  int signal;  // 0: the window is closed
};

class ProgramExit : public ::testing::TestWithParam<Ending> {};

TEST_P(ProgramExit, ShutsTheRunningBridgeDownOnceTheWindowIsGone) {
  const Ending ending = GetParam();
  quorvel::testing::TempDir dir;
  auto shell = build_program_shell(dir.path(), std::string("kr.quorvel.desktop.exittest.") + ending.name,
                                   std::make_shared<TaskRuntime>());
  ASSERT_TRUE(shell);
  harness().shell = shell;

  std::vector<std::string> events;
  std::vector<std::string> lines_at_exit;
  bool bridge_after_exit = true;
  pid_t bridge_pid = 0;
  const int status = shell->run([&](App& app, ShellEvent event) {
    on_shell_event(app, event);
    switch (event) {
      case ShellEvent::ready: {
        events.push_back("ready");
        auto view = launcher_view();
        ASSERT_TRUE(view && wait_for_load(view->native(), "/index.html"));
        EXPECT_EQ(run_js(view->native(), "return await window.__QUORVEL__.invoke('runner_setup');"),
                  json({{"value", {{"input", json::object()}, {"op", "setup"}}}}));
        ASSERT_TRUE(bridge_running(app));
        const auto starts = bridge_starts(dir.path());
        ASSERT_EQ(starts.size(), 1u);
        bridge_pid = starts[0]["pid"].get<pid_t>();
        if (ending.signal == 0) {
          // As the window manager's close button does.
          gtk_window_close(launcher_window()->native());
        } else {
          ASSERT_EQ(::kill(::getpid(), ending.signal), 0);
        }
        break;
      }
      case ShellEvent::exit_requested: events.push_back("exit_requested"); break;
      case ShellEvent::exit:
        // The window is gone by now; the bridge is shut down here.
        events.push_back("exit");
        lines_at_exit = bridge_lines(dir.path());
        bridge_after_exit = bridge_running(app);
        break;
    }
  });

  EXPECT_EQ(status, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "exit_requested", "exit"}));
  // The launcher page talks to the bridge on its own too (its sign-in start); what
  // matters is the setup line, and the shutdown line last and only once.
  ASSERT_GE(lines_at_exit.size(), 2u);
  EXPECT_EQ(std::count_if(lines_at_exit.begin(), lines_at_exit.end(),
                          [](const std::string& line) { return json::parse(line)["op"] == "setup"; }),
            1);
  EXPECT_EQ(lines_at_exit.back(), kShutdownLine);
  EXPECT_EQ(std::count(lines_at_exit.begin(), lines_at_exit.end(), kShutdownLine), 1);
  EXPECT_FALSE(bridge_after_exit);
  // Stopped once, and reaped: no zombie is left behind.
  EXPECT_EQ(bridge_lines(dir.path()), lines_at_exit);
  ASSERT_GT(bridge_pid, 0);
  EXPECT_EQ(::kill(bridge_pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  harness().shell.reset();
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramExit,
                         ::testing::Values(Ending{"WindowClosed", 0}, Ending{"Sigterm", SIGTERM},
                                           Ending{"Sigint", SIGINT}, Ending{"Sighup", SIGHUP},
                                           Ending{"Sigquit", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::gtk::testing
