// Closing the launcher window while the page has many bridge calls queued
// against a slow bridge: the program's own shell with the stand-in bridge.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "main/run_event.h"
#include "program_harness.h"
#include "runner/runner_host.h"
#include "shell_harness.h"
#include "support/temp_dir.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kShutdownLine = R"({"id":"shutdown","input":{},"op":"close-login"})";

size_t count_op(const std::vector<std::string>& lines, const std::string& op) {
  return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line != kShutdownLine && json::parse(line)["op"] == op;
  }));
}

// Closing the window waits for no bridge call: the forty waiting are answered
// with an error and never reach a bridge; the one the bridge is answering is
// the end's to wait for, once the window is gone, and no bridge starts after
// the shutdown line.
TEST(QueuedExit, ClosingTheWindowWaitsForNoBridgeCall) {
  constexpr int kCalls = 40;
  quorvel::testing::TempDir dir;
  auto shell = build_program_shell(dir.path(), "kr.quorvel.desktop.queuedexit", std::make_shared<TaskRuntime>());
  ASSERT_TRUE(shell);
  harness().shell = shell;
  json steps = json::array();
  for (int i = 0; i < 2 * kCalls; ++i) steps.push_back(json::array({{{"do", "sleep"}, {"ms", 1000}}, {{"do", "reply"}}}));
  std::filesystem::create_directories(dir.path() / "data" / "runner");
  std::ofstream(dir.path() / "data" / "runner" / "script.json") << json{{"steps", steps}}.dump();

  std::vector<std::string> lines_at_exit;
  size_t queued_at_close = 0;
  double exit_request_ms = 0;
  const int status = shell->run([&](App& app, ShellEvent event) {
    if (event == ShellEvent::exit_requested) {
      const auto begin = Clock::now();
      on_shell_event(app, event);
      exit_request_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      return;
    }
    on_shell_event(app, event);
    if (event == ShellEvent::exit) lines_at_exit = bridge_lines(dir.path());
    if (event != ShellEvent::ready) return;
    auto view = launcher_view();
    ASSERT_TRUE(view && wait_for_load(view->native(), "/index.html"));
    EXPECT_EQ(run_js(view->native(), "for (let i = 0; i < " + std::to_string(kCalls) +
                                         "; i++) window.__QUORVEL__.invoke('runner_setup').catch(() => {});"
                                         " return true;"),
              json({{"value", true}}));
    auto host = app.state<RunnerHost>();
    ASSERT_TRUE(host);
    // The first call is with the bridge, the others wait behind it.
    ASSERT_TRUE(wait_until([&] { return count_op(bridge_lines(dir.path()), "setup") == 1; }));
    ASSERT_TRUE(wait_until([&] { return host->bridge_queue.waiting() >= size_t(kCalls - 1); }));
    queued_at_close = host->bridge_queue.waiting();
    gtk_window_close(launcher_window()->native());
  });

  EXPECT_EQ(status, 0);
  EXPECT_GE(queued_at_close, size_t(kCalls - 1));
  // One setup went through, the shutdown line came last, and nothing after it.
  EXPECT_EQ(count_op(lines_at_exit, "setup"), 1u);
  ASSERT_FALSE(lines_at_exit.empty());
  EXPECT_EQ(lines_at_exit.back(), kShutdownLine);
  EXPECT_EQ(bridge_lines(dir.path()), lines_at_exit);
  EXPECT_EQ(bridge_starts(dir.path()).size(), 1u);
  std::printf("exit request handled in %.0f ms with %zu calls queued\n", exit_request_ms, queued_at_close);
  harness().shell.reset();
}

}  // namespace
}  // namespace quorvel::gtk::testing
