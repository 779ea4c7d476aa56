#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "forwarding_view.h"
#include "main/caller_checks.h"
#include "main/dispatch_command.h"
#include "main/run_event.h"
#include "platform/task_runtime.h"
#include "platform/url.h"
#include "runner/runner_request.h"
#include "support/fake_shell.h"
#include "runner/login_helpers.h"
#include "support/runner_fixture.h"

namespace quorvel {
namespace {

using testing::outcome;
using testing::in_bridge_line;
using testing::request_in_line;
using testing::RunnerFixture;
using login_testing::kSeoulNewYear2030;
using login_testing::session_cookie;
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

  // A shutdown window well beyond the slow bridge's replies.
  RunnerFixture fixture{testing::limits_with(10s, 8s)};
  std::shared_ptr<testing::FakeApp> app = testing::FakeApp::create();
  std::shared_ptr<TaskRuntime> runtime = std::make_shared<TaskRuntime>(2);
  std::shared_ptr<WebView> launcher;
};

// Closing the window waits for nothing: the calls still waiting are answered
// at once with an error and never reach a bridge. The program's end then lets
// the operation that is running finish, and neither a queued page call nor a
// job waiting in line starts a new bridge after the shutdown line.
TEST_F(QueuedBridgeCalls, TheCloseRefusesWhatWaitsAndTheEndLetsTheRunningOperationFinish) {
  constexpr int kCalls = 40;
  slow_bridge(5000, kCalls + 1);
  std::vector<std::future<std::string>> answers;
  answers.push_back(start("runner_setup"));
  fixture.received_at_least(1);
  for (int i = 1; i < kCalls; ++i) answers.push_back(start("runner_setup"));
  // A job of another command waiting in the same line, its caller waiting for it.
  auto waiting_job = std::async(std::launch::async, [&] { return request_in_line(*fixture.host, "check", Json::object()); });
  wait_queued(kCalls);

  on_shell_event(*app, ShellEvent::exit_requested);
  // The waiting calls were answered by the time the close returned; the
  // running one was not waited for.
  EXPECT_NE(answers[0].wait_for(0s), std::future_status::ready);
  for (int i = 1; i < kCalls; ++i) {
    ASSERT_EQ(answers[i].wait_for(0s), std::future_status::ready) << i;
    EXPECT_EQ(answers[i].get(), "rejected " + kClosing) << i;
  }
  EXPECT_EQ(outcome(waiting_job.get()), "error: " + kClosing);

  on_shell_event(*app, ShellEvent::exit);
  ASSERT_EQ(answers[0].wait_for(0s), std::future_status::ready);
  EXPECT_EQ(answers[0].get(), R"(resolved {"input":{},"op":"setup"})");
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

// The studio's view, whose first cookie read waits at a gate: what a call does
// before its bridge work may take long, on the window's thread.
class GatedCookies : public testing::ForwardingView {
 public:
  GatedCookies(std::shared_ptr<WebView> view, std::shared_future<void> gate)
      : ForwardingView(std::move(view)), gate_(std::move(gate)) {}
  Result<std::vector<Cookie>> cookies_for_url(const std::string& url) override {
    if (!read_once_.exchange(true)) gate_.wait();
    return inner_->cookies_for_url(url);
  }

 private:
  std::shared_future<void> gate_;
  std::atomic<bool> read_once_ = false;
};

// Bridge calls of several commands, interleaved: each takes its place in the
// line as it arrives, so a call still reading its cookies is not overtaken,
// and a call refused on the way holds nobody up. The bridge sees the calls,
// and the page hears their answers, in the order they arrived.
TEST_F(QueuedBridgeCalls, BridgeCallsReachTheBridgeInTheOrderTheyArrived) {
  *fixture.host->studio_selection.lock().value() = StudioSelection{"ws-1", "profile-1"};
  app->set_cookies({session_cookie("__Host-quorvel", "tok", kSeoulNewYear2030)});
  std::promise<void> gate;
  auto studio = std::make_shared<GatedCookies>(
      app->add_webview("launcher", "studio", std::string(SERVICE_ORIGIN) + "/studio"), gate.get_future().share());

  std::mutex mutex;
  std::vector<std::string> heard;
  const auto call = [&](const std::string& command, std::shared_ptr<WebView> caller, Json args) {
    CommandCall c{command, std::move(caller), app, std::move(args), Reply([&, command](CommandAnswer a) {
                    std::lock_guard lock(mutex);
                    heard.push_back(command + (a ? " resolved" : " rejected"));
                  })};
    EXPECT_EQ(dispatch_command(std::move(c)), Dispatch::handled);
  };
  const Json request{{"path", "/api/posts"}, {"method", "GET"}, {"workspaceId", "ws-1"}};
  call("desktop_request", studio, request);
  call("runner_setup", launcher, Json::object());
  call("runner_check", launcher, {{"input", {{"profileId", "Bad"}, {"workspaceId", "ws-1"}, {"accountKey", "a"}}}});
  call("runner_connector_setup", launcher, {{"chromeProfileId", "Default"}, {"nonce", "n-1"}});
  call("desktop_request", studio, request);
  call("runner_chrome_profiles", launcher, Json::object());
  call("runner_login", launcher, {{"profileId", "profile-1"}});
  // Whatever the later calls do meanwhile, none reaches the bridge before the first.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(fixture.received().empty());
  gate.set_value();

  runtime->wait_idle();
  for (int i = 0; i < 2000 && fixture.received().size() < 6; ++i) std::this_thread::sleep_for(5ms);
  std::vector<std::string> ops;
  for (const auto& line : fixture.received()) ops.push_back(Json::parse(line)["op"]);
  EXPECT_EQ(ops, (std::vector<std::string>{"desktop-request", "setup", "connector-setup-status", "desktop-request",
                                           "chrome-profiles", "close-login"}));
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard lock(mutex);
      if (heard.size() >= 7) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Those answered from the line itself are answered in its order; the refused
  // call was answered at once.
  std::lock_guard lock(mutex);
  std::vector<std::string> from_the_line;
  for (const auto& answer : heard) {
    if (answer.starts_with("desktop_request") || answer.starts_with("runner_setup") ||
        answer.starts_with("runner_chrome_profiles") || answer.starts_with("runner_check")) {
      from_the_line.push_back(answer);
    }
  }
  EXPECT_EQ(from_the_line, (std::vector<std::string>{"runner_check rejected", "desktop_request resolved",
                                                     "runner_setup resolved", "desktop_request resolved",
                                                     "runner_chrome_profiles resolved"}));
}

}  // namespace
}  // namespace quorvel
