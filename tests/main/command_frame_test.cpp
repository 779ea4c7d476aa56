/*
 * Tests answer_with_job, which hands a job to the app's TaskRuntime and turns the job's
 * CommandAnswer into the call's reply. answer_of records that reply as "resolved: <json>" or
 * "rejected: <text>". The cases cover plain answers and errors, jobs that throw, and an app that
 * has no runtime, where the job must never run.
 */
#include "main/command_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

#include "support/fake_shell.h"

namespace quorvel {
namespace {

using testing::FakeApp;
using namespace std::chrono_literals;

// The answer of a call whose body hands `job` to the blocking pool, as
// "resolved: <json>" or "rejected: <text>".
std::string answer_of(const std::shared_ptr<FakeApp>& app, std::function<CommandAnswer()> job) {
  // Lives on this stack frame; the reply is waited for below before it goes out of scope, unless
  // the ten-second wait runs out.
  std::promise<CommandAnswer> answered;
  auto future = answered.get_future();
  // No caller view is needed here; the name only labels the call.
  CommandCall call{"runner_setup", nullptr, app, Json::object(),
                   Reply([&answered](CommandAnswer a) { answered.set_value(std::move(a)); })};
  answer_with_job(call, std::move(job));
  call = {};
  if (future.wait_for(10s) != std::future_status::ready) return "no answer";
  // Waiting for the pool to go idle keeps a finishing job from overlapping the next case on the
  // one-thread runtime.
  if (auto runtime = app->state<TaskRuntime>()) runtime->wait_idle();
  const auto got = future.get();
  return got ? "resolved: " + got->text : "rejected: " + got.error();
}

TEST(CommandFrame, TheJobsOutcomeIsTheAnswer) {
  auto app = FakeApp::create();
  // One thread is enough, since the cases run one after another.
  app->manage(std::make_shared<TaskRuntime>(1));
  struct Case {
    std::function<CommandAnswer()> job;
    std::string answer;
  } cases[] = {
      {[] {
         return answer_json(Json{{"ok", true}});
       },
       R"(resolved: {"ok":true})"},
      {[] { return answer_json(Json(false)); }, "resolved: false"},
      {[]() -> CommandAnswer { return std::unexpected(std::string("Runner bridge returned invalid JSON.")); },
       "rejected: Runner bridge returned invalid JSON."},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_of(app, c.job), c.answer);
}

TEST(CommandFrame, AJobThatEndsAbnormallyIsRejectedWithAText) {
  auto app = FakeApp::create();
  app->manage(std::make_shared<TaskRuntime>(1));
  // One throw of a std::exception and one of a plain int; both must end in a rejection with a
  // non-empty text.
  const std::function<CommandAnswer()> jobs[] = {
      []() -> CommandAnswer { throw std::runtime_error("bridge state lost"); },
      []() -> CommandAnswer { throw 7; },
  };
  for (const auto& job : jobs) {
    const auto answer = answer_of(app, job);
    EXPECT_TRUE(answer.starts_with("rejected: ")) << answer;
    EXPECT_GT(answer.size(), std::string("rejected: ").size()) << answer;
  }
  // For a std::exception, its message is carried into the text.
  EXPECT_NE(answer_of(app, jobs[0]).find("bridge state lost"), std::string::npos);
}

// No TaskRuntime is managed, so the call must be rejected at once and the job never started.
TEST(CommandFrame, WithoutARuntimeTheCallIsRejectedNotLeftOpen) {
  auto app = FakeApp::create();
  bool ran = false;
  EXPECT_EQ(answer_of(app,
                      [&ran] {
                        ran = true;
                        return answer_json(Json(nullptr));
                      }),
            "rejected: Task runtime is unavailable");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quorvel
