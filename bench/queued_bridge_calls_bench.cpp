// Ten thousand bridge calls fired without waiting, the way a page's unawaited
// `desktop_request` calls reach the bridge queue, against the stand-in bridge.
// Prints the threads and memory of this process at their peak while the calls
// wait and after the load has ended (once idle threads have had time to go),
// how long the load took, and whether every call was answered exactly once and
// in the order it was sent.
//
//   bench_queued_bridge_calls [calls] [bridge reply delay in ms]

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "main/commands/runner_job.h"
#include "platform/task_runtime.h"
#include "support/fake_shell.h"
#include "support/process_status.h"
#include "support/runner_fixture.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<long> order;  // the call index each answer carried, in the order answered
  long failed = 0;
  long extra = 0;  // answers beyond one per call
};

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 10'000;
  const int delay_ms = argc > 2 ? std::atoi(argv[2]) : 0;

  testing::RunnerFixture fixture(testing::limits_with(std::chrono::seconds(120), std::chrono::seconds(2)));
  if (delay_ms > 0) {
    nlohmann::json steps = nlohmann::json::array();
    for (long i = 0; i < calls; ++i) {
      steps.push_back(nlohmann::json::array({{{"do", "sleep"}, {"ms", delay_ms}}, {{"do", "reply"}}}));
    }
    fixture.script_steps(steps);
  }
  auto app = testing::FakeApp::create();
  auto runtime = std::make_shared<TaskRuntime>();
  app->manage(runtime);
  app->manage(fixture.host);
  app->add_window("launcher");
  auto launcher = app->add_webview("launcher", "launcher", "quorvel://localhost/index.html");

  const long threads_at_start = quorvel::testing::process_status_value("Threads");
  const long rss_at_start = quorvel::testing::process_status_value("VmRSS");
  Answers answers;
  std::vector<char> answered(size_t(calls), 0);
  const auto begin = Clock::now();
  for (long i = 0; i < calls; ++i) {
    Reply reply([&answers, &answered, i](CommandAnswer answer) {
      std::lock_guard lock(answers.mutex);
      if (answered[size_t(i)]++) ++answers.extra;
      if (!answer) {
        ++answers.failed;
      } else {
        answers.order.push_back(nlohmann::json::parse(answer->text)["input"]["n"].get<long>());
      }
      answers.changed.notify_all();
    });
    CommandCall call{"desktop_request", launcher, app, nlohmann::json::object(), reply};
    answer_with_bridge_operation(call, fixture.host, fixture.host->bridge_queue.reserve(), "desktop-request",
                                 nlohmann::json{{"n", i}});
  }
  const double queued_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();

  long peak_threads = 0;
  {
    std::unique_lock lock(answers.mutex);
    while (long(answers.order.size()) + answers.failed < calls) {
      peak_threads = std::max(peak_threads, quorvel::testing::process_status_value("Threads"));
      answers.changed.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
  const double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  const long peak_rss = quorvel::testing::process_status_value("VmHWM");

  long inversions = 0;
  for (size_t i = 1; i < answers.order.size(); ++i) inversions += answers.order[i] < answers.order[i - 1];
  long missing = 0;
  for (const char a : answered) missing += a == 0;

  // Long enough for idle blocking threads to end.
  std::this_thread::sleep_for(std::chrono::seconds(11));
  std::printf("queued bridge calls: %ld, bridge reply delay %d ms\n", calls, delay_ms);
  std::printf("  queued in %.0f ms, all answered after %.0f ms (%.1f us per call)\n", queued_ms, total_ms,
              total_ms * 1e3 / double(calls));
  std::printf("  answers: %zu resolved, %ld rejected, %ld never answered, %ld answered twice, %ld out of order\n",
              answers.order.size(), answers.failed, missing, answers.extra, inversions);
  std::printf("  threads: %ld at start, %ld at peak, %ld after the load\n", threads_at_start, peak_threads,
              quorvel::testing::process_status_value("Threads"));
  std::printf("  memory: %ld kB resident at start, %ld kB peak, %ld kB after the load\n", rss_at_start, peak_rss,
              quorvel::testing::process_status_value("VmRSS"));
  return missing == 0 && answers.extra == 0 && inversions == 0 && answers.failed == 0 ? 0 : 1;
}
