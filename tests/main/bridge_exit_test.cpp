#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "main/caller_checks.h"
#include "main/dispatch_command.h"
#include "main/run_event.h"
#include "platform/task_runtime.h"
#include "platform/url.h"
#include "runner/runner_request.h"
#include "support/fake_shell.h"
#include "support/runner_fixture.h"

namespace quorvel {
namespace {

using testing::kTimedOut;
using testing::limits_with;
using testing::outcome;
using testing::process_gone;
using testing::in_bridge_line;
using testing::request_in_line;
using testing::RunnerFixture;
using namespace std::chrono_literals;

TEST(BridgeLifecycle, RequestToABridgeThatStoppedReadingGivesUpAtTheLimit) {
  RunnerFixture f(limits_with(3s, 2s));
  auto app = testing::FakeApp::create();
  app->manage(f.host);
  f.script_steps({{{{"do", "reply"}}, {{"do", "block"}, {"ms", 60'000}}}});
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  const pid_t stalled = f.starts().at(0)["pid"].get<pid_t>();

  // More than a pipe holds, so the line cannot be written while nobody reads.
  const Json large{{"p", std::string(200'000, 'x')}};
  auto request = std::async(std::launch::async, [&] { return request_in_line(*f.host, "check", large); });
  while (f.host->bridge.try_lock().first != TryLock::busy) std::this_thread::sleep_for(1ms);
  // The operation must give up on the write.
  if (request.wait_for(10s) != std::future_status::ready) {
    ::kill(stalled, SIGKILL);  // lets the stuck write fail so the test can end
    FAIL() << "the request write never gave up";
  }
  EXPECT_EQ(outcome(request.get()), "error: " + kTimedOut);
  on_shell_event(*app, ShellEvent::exit_requested);
  EXPECT_TRUE(process_gone(stalled));
  EXPECT_FALSE(**f.host->bridge.lock());

  // The program is ending: no operation starts another bridge.
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Runner bridge is closing.");
  EXPECT_EQ(f.starts().size(), 1u);
}

TEST(BridgeLifecycle, ExitRequestedThenExitStopsTheBridgeOnce) {
  RunnerFixture f;
  auto app = testing::FakeApp::create();
  app->manage(f.host);
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  const pid_t pid = f.starts().at(0)["pid"].get<pid_t>();

  on_shell_event(*app, ShellEvent::ready);
  EXPECT_FALSE(process_gone(pid));
  // The window's close only shuts the line; the bridge stops once the window is gone.
  on_shell_event(*app, ShellEvent::exit_requested);
  EXPECT_FALSE(process_gone(pid));
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Runner bridge is closing.");
  on_shell_event(*app, ShellEvent::exit);
  EXPECT_TRUE(process_gone(pid));
  EXPECT_FALSE(**f.host->bridge.lock());
  on_shell_event(*app, ShellEvent::exit);
  EXPECT_EQ(f.starts().size(), 1u);
  EXPECT_EQ(f.received(), (std::vector<std::string>{R"({"id":"native-1","input":{},"op":"setup"})",
                                                    R"({"id":"shutdown","input":{},"op":"close-login"})"}));
}

TEST(BridgeLifecycle, ExitWithNoBridgeRunningLeavesNoneToStart) {
  RunnerFixture f;
  auto app = testing::FakeApp::create();
  app->manage(f.host);
  on_shell_event(*app, ShellEvent::exit_requested);  // nothing running yet
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Runner bridge is closing.");
  on_shell_event(*app, ShellEvent::exit);
  EXPECT_TRUE(f.starts().empty());
  EXPECT_TRUE(f.received().empty());
}

TEST(BridgeLifecycle, ExitBeforeTheRunnerHostIsRegisteredDoesNothing) {
  auto app = testing::FakeApp::create();
  on_shell_event(*app, ShellEvent::exit_requested);
  on_shell_event(*app, ShellEvent::exit);
  EXPECT_FALSE(app->state<RunnerHost>());
}

TEST(BridgeLifecycle, ExitLetsTheRunningOperationFinishWithinTheShutdownWindow) {
  RunnerFixture f;
  auto app = testing::FakeApp::create();
  app->manage(f.host);
  f.script_steps({{{{"do", "sleep"}, {"ms", 300}}, {{"do", "reply"}, {"result", "done"}}}});
  Result<Json> result;
  std::thread operation([&] { result = request_in_line(*f.host, "setup", Json::object()); });
  while (f.received().empty()) std::this_thread::sleep_for(5ms);
  on_shell_event(*app, ShellEvent::exit_requested);
  on_shell_event(*app, ShellEvent::exit);
  operation.join();
  EXPECT_EQ(outcome(result), "\"done\"");
  EXPECT_EQ(f.received().back(), R"({"id":"shutdown","input":{},"op":"close-login"})");
}

// The operation and the bridge's own shutdown share one window: a bridge that
// ignores the shutdown line after an operation that used most of the window
// gets only what is left of it (and a short floor), not a second window.
TEST(BridgeLifecycle, ExitEndsWithinOneShutdownWindowForOperationAndShutdown) {
  RunnerFixture f(limits_with(120s, 3s));
  auto app = testing::FakeApp::create();
  app->manage(f.host);
  f.script({{"steps", {{{{"do", "sleep"}, {"ms", 2'500}}, {{"do", "reply"}, {"result", "done"}}}}},
            {"ignore_shutdown", true}});
  Result<Json> result;
  std::thread operation([&] { result = request_in_line(*f.host, "setup", Json::object()); });
  while (f.received().empty()) std::this_thread::sleep_for(5ms);
  const pid_t pid = f.starts().at(0)["pid"].get<pid_t>();
  const auto begin = std::chrono::steady_clock::now();
  on_shell_event(*app, ShellEvent::exit_requested);
  on_shell_event(*app, ShellEvent::exit);
  const auto took = std::chrono::steady_clock::now() - begin;
  operation.join();
  EXPECT_EQ(outcome(result), "\"done\"");
  EXPECT_TRUE(process_gone(pid));
  // One 3 s window and the floor after a 2.5 s operation; two windows would be 5.5 s.
  EXPECT_LT(took, 4'500ms);
}

// An operation that outlasts the shutdown window has its bridge killed; the
// page's call hears that the bridge is closing, and the end takes the window,
// not the operation's time. Its own process: the end refuses every later child.
TEST(BridgeLifecycle, ExitKillsTheBridgeOfAnOperationThatOutlastsTheShutdownWindow) {
  EXPECT_EXIT(
      {
        const bool ended_in_time = [] {
          RunnerFixture f(limits_with(120s, 1s));
          auto app = testing::FakeApp::create();
          auto runtime = std::make_shared<TaskRuntime>(2);
          app->manage(runtime);
          app->manage(f.host);
          app->add_window("launcher");
          auto launcher = app->add_webview("launcher", "launcher", std::string(kLocalIndexUrl));
          f.script_steps({{{{"do", "sleep"}, {"ms", 30'000}}, {{"do", "reply"}}}});
          std::promise<CommandAnswer> answer;
          dispatch_command(CommandCall{"runner_setup", launcher, app, Json::object(),
                                       Reply([&](CommandAnswer a) { answer.set_value(std::move(a)); })});
          while (f.received().empty()) std::this_thread::sleep_for(5ms);
          const pid_t pid = f.starts().at(0)["pid"].get<pid_t>();
          const auto begin = std::chrono::steady_clock::now();
          on_shell_event(*app, ShellEvent::exit_requested);
          on_shell_event(*app, ShellEvent::exit);
          const auto took = std::chrono::steady_clock::now() - begin;
          const CommandAnswer heard = answer.get_future().get();
          runtime->wait_idle();
          return took < 5s && !heard && heard.error() == "Runner bridge is closing." && process_gone(pid);
        }();
        std::exit(ended_in_time ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BridgeLifecycle, PoisonedLockFailsEveryOperationAndSkipsTheShutdown) {
  RunnerFixture f;
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  const pid_t pid = f.starts().at(0)["pid"].get<pid_t>();
  f.host->bridge.lock()->poison();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Runner host lock failed");
  }
  auto app = testing::FakeApp::create();
  app->manage(f.host);
  on_shell_event(*app, ShellEvent::exit);
  EXPECT_FALSE(process_gone(pid));
  EXPECT_EQ(f.received().size(), 1u);
}

// The exit arrives while operations are still coming in on other threads:
// the bridge is stopped once, after the operation running at that moment; the
// operations still waiting and any later one are refused and start no bridge.
TEST(RunnerConcurrency, ExitDuringOperationsOnOtherThreads) {
  RunnerFixture f;
  auto app = testing::FakeApp::create();
  app->manage(f.host);
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  {
    std::vector<std::jthread> callers;
    for (int t = 0; t < 3; ++t) {
      callers.emplace_back([&f] {
        for (int i = 0; i < 4; ++i) (void)request_in_line(*f.host, "setup", Json::object());
      });
    }
    on_shell_event(*app, ShellEvent::exit_requested);
    on_shell_event(*app, ShellEvent::exit);
  }
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Runner bridge is closing.");
  EXPECT_FALSE(f.host->bridge.is_poisoned());
  EXPECT_EQ(f.starts().size(), 1u);
  const auto received = f.received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), R"({"id":"shutdown","input":{},"op":"close-login"})");
}

}  // namespace
}  // namespace quorvel
