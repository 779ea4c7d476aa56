#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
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

using testing::outcome;
using testing::in_bridge_line;
using testing::request_in_line;
using testing::RunnerFixture;
using namespace std::chrono_literals;

const std::string kClosing = "Runner bridge is closing.";

// A launcher page with many bridge calls in flight against a slow stand-in bridge.
class QueuedBridgeCalls : public ::testing::Test {
 protected:
  QueuedBridgeCalls() {
    app->manage(runtime);
    app->manage(fixture.host);
    app->add_window("launcher");
    launcher = app->add_webview("launcher", "launcher", std::string(kLocalIndexUrl));
  }
  ~QueuedBridgeCalls() override { runtime->wait_idle(); }

  std::future<std::string> start(const std::string& command) {
    auto answer = std::make_shared<std::promise<std::string>>();
    CommandCall call{command, launcher, app, Json::object(), Reply([answer](CommandAnswer a) {
                       answer->set_value(a ? "resolved " + a->text : "rejected " + a.error());
                     })};
    EXPECT_EQ(dispatch_command(std::move(call)), Dispatch::handled);
    return answer->get_future();
  }

  // Every bridge reply takes `ms`.
  void slow_bridge(int ms, int requests) {
    Json steps = Json::array();
    for (int i = 0; i < requests; ++i) steps.push_back(Json::array({{{"do", "sleep"}, {"ms", ms}}, {{"do", "reply"}}}));
    fixture.script_steps(steps);
  }

  void wait_queued(size_t count) {
    for (int i = 0; i < 2000 && fixture.host->bridge_queue.waiting() < count; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(fixture.host->bridge_queue.waiting(), count);
  }

  RunnerFixture fixture;
  std::shared_ptr<testing::FakeApp> app = testing::FakeApp::create();
  std::shared_ptr<TaskRuntime> runtime = std::make_shared<TaskRuntime>(2);
  std::shared_ptr<WebView> launcher;
};

// Closing the window waits only for the operation that is running: the calls
// still waiting are answered at once with an error and never reach a bridge,
// and neither a queued page call nor a job waiting in line starts a new
// bridge after the shutdown line.
TEST_F(QueuedBridgeCalls, ExitWaitsOnlyForTheRunningOperation) {
  constexpr int kCalls = 40;
  slow_bridge(400, kCalls + 1);
  std::vector<std::future<std::string>> answers;
  answers.push_back(start("runner_setup"));
  fixture.received_at_least(1);
  for (int i = 1; i < kCalls; ++i) answers.push_back(start("runner_setup"));
  // A job of another command waiting in the same line, its caller waiting for it.
  auto waiting_job = std::async(std::launch::async, [&] { return request_in_line(*fixture.host, "check", Json::object()); });
  wait_queued(kCalls);

  on_shell_event(*app, ShellEvent::exit_requested);
  // Everything was answered by the time the exit handler returned.
  for (auto& answer : answers) ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(answers[0].get(), R"(resolved {"input":{},"op":"setup"})");
  for (int i = 1; i < kCalls; ++i) EXPECT_EQ(answers[i].get(), "rejected " + kClosing) << i;
  EXPECT_EQ(outcome(waiting_job.get()), "error: " + kClosing);

  on_shell_event(*app, ShellEvent::exit);
  EXPECT_EQ(start("runner_setup").get(), "rejected " + kClosing);
  EXPECT_EQ(fixture.starts().size(), 1u);
  EXPECT_EQ(fixture.received(), (std::vector<std::string>{R"({"id":"native-1","input":{},"op":"setup"})",
                                                          R"({"id":"shutdown","input":{},"op":"close-login"})"}));
}

// Calls queued behind a running operation reach the bridge one at a time, in
// the order they joined the line.
TEST_F(QueuedBridgeCalls, QueuedCallsReachTheBridgeInTheOrderTheyCame) {
  constexpr int kCalls = 30;
  std::promise<void> gate;
  std::promise<void> gate_running;
  fixture.host->bridge_queue.submit({[opened = gate.get_future().share(), &gate_running] {
                                       gate_running.set_value();
                                       opened.wait();
                                     },
                                     nullptr});
  // Until its thread takes it, the gate itself counts as waiting: each call
  // must be in line before the next one is sent.
  gate_running.get_future().wait();
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < kCalls; ++i) {
    answers.push_back(start(i % 2 ? "runner_chrome_profiles" : "runner_setup"));
    wait_queued(size_t(i + 1));
  }
  gate.set_value();
  for (int i = 0; i < kCalls; ++i) {
    const std::string op = i % 2 ? "chrome-profiles" : "setup";
    EXPECT_EQ(answers[i].get(), R"(resolved {"input":{},"op":")" + op + "\"}") << i;
  }
  const auto received = fixture.received();
  ASSERT_EQ(received.size(), size_t(kCalls));
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(received[i], R"({"id":"native-)" + std::to_string(i + 1) + R"(","input":{},"op":")" +
                               (i % 2 ? "chrome-profiles" : "setup") + "\"}");
  }
}

}  // namespace
}  // namespace quorvel
