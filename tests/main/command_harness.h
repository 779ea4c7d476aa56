#pragma once

// A call harness for the command bodies: runs a command on a real task
// runtime against the in-memory shell, with the runner layout helpers.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "main/service_views.h"
#include "platform/job_queue.h"
#include "platform/task_runtime.h"
#include "runner/login_helpers.h"
#include "support/fake_shell.h"

namespace quorvel::login_testing {

struct Answer {
  bool ok = false;
  std::string text;  // JSON text when resolved, the message when rejected
};

// A FakeApp with the launcher window and view, a task runtime and a RunnerHost.
class Harness {
 public:
  explicit Harness(std::shared_ptr<RunnerHost> runner_host)
      : app(testing::FakeApp::create()), runtime(std::make_shared<TaskRuntime>(2)), host(std::move(runner_host)) {
    app->add_window("launcher");
    launcher = app->add_webview("launcher", "launcher", "quorvel://localhost/index.html");
    app->manage(runtime);
    app->manage(host);
    app->manage(std::make_shared<ServiceScripts>(ServiceScripts{"/*studio*/", "/*feedback*/", "<svg/>"}));
  }
  ~Harness() { runtime->wait_idle(); }

  Answer call(void (*command)(CommandCall), const std::string& name, Json args,
              std::shared_ptr<WebView> caller = nullptr) {
    return answer_of(name, std::move(args), std::move(caller),
                     [command](CommandCall c) { command(std::move(c)); });
  }
  // A bridge command, given its place in the bridge line as it arrives, as the dispatcher does.
  Answer call(void (*command)(CommandCall, JobQueue::Place), const std::string& name, Json args,
              std::shared_ptr<WebView> caller = nullptr) {
    auto place = std::make_shared<JobQueue::Place>(host->bridge_queue.reserve());
    return answer_of(name, std::move(args), std::move(caller),
                     [command, place](CommandCall c) { command(std::move(c), std::move(*place)); });
  }

  std::shared_ptr<testing::FakeApp> app;
  std::shared_ptr<TaskRuntime> runtime;
  std::shared_ptr<RunnerHost> host;
  std::shared_ptr<testing::FakeWebView> launcher;

 private:
  Answer answer_of(const std::string& name, Json args, std::shared_ptr<WebView> caller,
                   std::function<void(CommandCall)> body) {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto future = promise->get_future();
    CommandCall c{name, caller ? caller : launcher, app, std::move(args),
                  Reply([promise](CommandAnswer a) { promise->set_value(std::move(a)); })};
    runtime->spawn([body = std::move(body), c = std::move(c)]() mutable { body(std::move(c)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {false, "no answer"};
    auto answer = future.get();
    return answer ? Answer{true, answer->text} : Answer{false, answer.error()};
  }
};

}  // namespace quorvel::login_testing
