// Closing the launcher window while the bridge is busy with a long operation:
// the program's own shell and run-event callback, with the stand-in bridge.
// The window goes at once; the program's end gives the operation the bridge's
// shutdown window and then kills the bridge, so nothing is left running.
// Its own program: the end refuses every later child start in this process.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "main/run_event.h"
#include "program_harness.h"
#include "runner/runner_host.h"
#include "shell_harness.h"
#include "support/process_status.h"
#include "support/temp_dir.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST(ClosingAtOnce, TheWindowGoesWhileABridgeOperationRunsAndNoBridgeOutlivesTheEnd) {
  quorvel::testing::TempDir dir;
  auto shell = build_program_shell(dir.path(), "kr.quorvel.desktop.closingatonce", std::make_shared<TaskRuntime>());
  ASSERT_TRUE(shell);
  harness().shell = shell;
  // Every operation takes 30 s, the page's own sign-in start included.
  json steps = json::array();
  for (int i = 0; i < 20; ++i) steps.push_back(json::array({{{"do", "sleep"}, {"ms", 30'000}}, {{"do", "reply"}}}));
  std::filesystem::create_directories(dir.path() / "data" / "runner");
  std::ofstream(dir.path() / "data" / "runner" / "script.json") << json{{"steps", steps}}.dump();

  Clock::time_point closed, exit_began;
  double exit_request_ms = -1;
  std::chrono::milliseconds shutdown_window{};
  pid_t bridge_pid = 0;
  const int status = shell->run([&](App& app, ShellEvent event) {
    if (event == ShellEvent::exit_requested) {
      const auto begin = Clock::now();
      on_shell_event(app, event);
      exit_request_ms = ms_between(begin, Clock::now());
      return;
    }
    if (event == ShellEvent::exit) exit_began = Clock::now();
    on_shell_event(app, event);
    if (event != ShellEvent::ready) return;
    auto view = launcher_view();
    ASSERT_TRUE(view && wait_for_load(view->native(), "/index.html"));
    EXPECT_EQ(run_js(view->native(), "window.__QUORVEL__.invoke('runner_setup').catch(() => {}); return true;"),
              json({{"value", true}}));
    // An operation is with the bridge.
    ASSERT_TRUE(wait_until([&] { return !bridge_lines(dir.path()).empty(); }));
    const auto starts = bridge_starts(dir.path());
    ASSERT_EQ(starts.size(), 1u);
    bridge_pid = starts[0]["pid"].get<pid_t>();
    shutdown_window = app.state<RunnerHost>()->limits.shutdown_window;
    closed = Clock::now();
    gtk_window_close(launcher_window()->native());
  });
  const auto ended = Clock::now();

  EXPECT_EQ(status, 0);
  ASSERT_GT(bridge_pid, 0);
  std::printf("exit request handled in %.0f ms, loop ended %.0f ms after the close, run ended after %.0f ms\n",
              exit_request_ms, ms_between(closed, exit_began), ms_between(closed, ended));
  // The window is gone (the loop has ended with it) within half a second.
  EXPECT_LT(exit_request_ms, 500);
  EXPECT_LT(ms_between(closed, exit_began), 500);
  // The end took the shutdown window and a margin, not the operation's 30 s.
  EXPECT_LT(ms_between(closed, ended), double(shutdown_window.count()) + 3000);
  // Killed and reaped: no bridge is left, not even a zombie.
  EXPECT_EQ(::kill(bridge_pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  harness().shell.reset();
}

}  // namespace
}  // namespace quorvel::gtk::testing
