/*
 * Tests TaskRuntime, a pool of workers that runs short tasks through spawn and blocking jobs
 * through run_blocking. A blocking job runs off the worker threads, and its result is handed to a
 * resume callback on a worker. That result may be a failure, or error text made from anything the
 * job threw. The tests check that blocked jobs leave the workers free, that a Reply captured by a
 * task still answers exactly once when the task throws or the runtime is dropped, and that the
 * last reference to the runtime may be released from one of its own tasks or jobs.
 */
#include "platform/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "platform/command.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Waits at most ten seconds, so a lost resume fails the test instead of hanging it.
template <class T>
T wait_for(std::future<T>& future) {
  if (future.wait_for(10s) != std::future_status::ready) throw std::runtime_error("timed out");
  return future.get();
}

TEST(TaskRuntime, RunBlockingResumesOnAWorkerWithTheResult) {
  TaskRuntime runtime(1);
  std::promise<std::thread::id> worker;
  // With one worker, the spawned task's thread id is that worker's id; it is used below to tell
  // the worker thread from job threads.
  runtime.spawn([&] { worker.set_value(std::this_thread::get_id()); });
  auto worker_future = worker.get_future();
  const auto worker_id = wait_for(worker_future);

  std::promise<std::thread::id> job_thread;
  std::promise<std::pair<Result<int>, std::thread::id>> resumed;
  runtime.run_blocking<int>(
      [&]() -> Result<int> {
        job_thread.set_value(std::this_thread::get_id());
        return 7;
      },
      [&](Result<int> result) {
        resumed.set_value({std::move(result), std::this_thread::get_id()});
      });
  auto job_future = job_thread.get_future();
  auto resumed_future = resumed.get_future();
  const auto job_id = wait_for(job_future);
  const auto [result, resume_id] = wait_for(resumed_future);
  EXPECT_EQ(*result, 7);
  // The job ran on a thread other than the sole worker, and its resume came back onto that worker.
  EXPECT_NE(job_id, worker_id);
  EXPECT_EQ(resume_id, worker_id);
  runtime.wait_idle();
}

TEST(TaskRuntime, AFailingJobResumesWithItsText) {
  TaskRuntime runtime(2);
  std::promise<Result<int>> first, second, third;
  runtime.run_blocking<int>([]() -> Result<int> { return fail("refused"); },
                            [&](Result<int> r) { first.set_value(std::move(r)); });
  runtime.run_blocking<int>([]() -> Result<int> { throw std::runtime_error("boom"); },
                            [&](Result<int> r) { second.set_value(std::move(r)); });
  // A thrown value that is not an exception still yields a failure with some non-empty text.
  runtime.run_blocking<int>([]() -> Result<int> { throw 42; }, [&](Result<int> r) { third.set_value(std::move(r)); });
  auto f1 = first.get_future(), f2 = second.get_future(), f3 = third.get_future();
  EXPECT_EQ(wait_for(f1).error(), "refused");
  const auto thrown = wait_for(f2);
  ASSERT_FALSE(thrown.has_value());
  EXPECT_NE(thrown.error().find("boom"), std::string::npos) << thrown.error();
  const auto odd = wait_for(f3);
  ASSERT_FALSE(odd.has_value());
  EXPECT_FALSE(odd.error().empty());
  runtime.wait_idle();
}

TEST(TaskRuntime, WorkersStayFreeWhileJobsBlock) {
  TaskRuntime runtime(1);
  std::latch all_jobs_running(8), release(1);
  std::atomic<int> resumed{0};
  for (int i = 0; i < 8; ++i) {
    runtime.run_blocking<int>(
        [&]() -> Result<int> {
          all_jobs_running.count_down();
          release.wait();
          return 1;
        },
        [&](Result<int> r) { resumed += *r; });
  }
  // Eight jobs block at once, and the only worker still takes a task.
  all_jobs_running.wait();
  std::promise<void> ran;
  // With its one worker this spawn can only run if the eight blocked jobs do not hold that worker,
  // which shows that jobs get threads of their own.
  runtime.spawn([&] { ran.set_value(); });
  auto ran_future = ran.get_future();
  EXPECT_EQ(ran_future.wait_for(10s), std::future_status::ready);
  release.count_down();
  runtime.wait_idle();
  EXPECT_EQ(resumed.load(), 8);
}

TEST(TaskRuntime, ATaskThatThrowsBeforeAnsweringStillAnswersOnce) {
  TaskRuntime runtime(1);
  std::atomic<int> answers{0};
  std::promise<CommandAnswer> got;
  Reply reply([&](CommandAnswer answer) {
    // Counting answers means a second delivery is seen as a count of 2, instead of a second
    // set_value that would throw from the promise.
    if (answers++ == 0) got.set_value(std::move(answer));
  });
  // The task owns a copy of reply and throws before answering. After the local copy is dropped,
  // the task's copy is the last one, so its release must deliver the single rejection.
  runtime.spawn([reply] { throw std::runtime_error("task fault"); });
  reply = Reply();
  auto future = got.get_future();
  const auto answer = wait_for(future);
  runtime.wait_idle();
  ASSERT_FALSE(answer.has_value());
  EXPECT_FALSE(answer.error().empty());
  EXPECT_EQ(answers.load(), 1);
}

TEST(TaskRuntime, AJobWhoseResumeAnswersAnswersExactlyOnce) {
  TaskRuntime runtime(2);
  std::atomic<int> answers{0};
  std::promise<CommandAnswer> got;
  {
    Reply reply([&](CommandAnswer answer) {
      if (answers++ == 0) got.set_value(std::move(answer));
    });
    runtime.run_blocking<int>([]() -> Result<int> { throw std::runtime_error("job fault"); },
                              [reply](Result<int> r) {
                                // The first reject carries the job's error text; the second is
                                // refused because the reply was already answered, which answers
                                // staying at 1 confirms.
                                if (!r) reply.reject(r.error());
                                reply.reject("second answer is dropped");
                              });
  }
  auto future = got.get_future();
  const auto answer = wait_for(future);
  runtime.wait_idle();
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().find("job fault"), std::string::npos);
  EXPECT_EQ(answers.load(), 1);
}

TEST(TaskRuntime, ARuntimeReleasedFromItsOwnTaskShutsDownCleanly) {
  std::promise<void> done;
  auto future = done.get_future();
  std::latch go(1);
  {
    auto runtime = std::make_shared<TaskRuntime>(1);
    // The task holds the runtime through keep. Once the local reference is reset, the runtime's
    // last owner is a closure run by its own worker.
    runtime->spawn([keep = runtime, &go, &done]() mutable {
      go.wait();
      done.set_value();
    });
    runtime.reset();  // the task now holds the last reference
    go.count_down();
  }
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
  // Gives the worker time to release the closure, and with it the runtime, so the runtime's
  // teardown runs before the test ends.
  std::this_thread::sleep_for(50ms);  // the worker drops the runtime after the task
}

TEST(TaskRuntime, ARuntimeReleasedByAJobShutsDownCleanly) {
  std::promise<void> done;
  auto future = done.get_future();
  {
    auto runtime = std::make_shared<TaskRuntime>(1);
    // Here the job's closure holds the last reference, so the runtime is released from the job
    // side once the job is done with it.
    runtime->run_blocking<int>([keep = runtime]() -> Result<int> { return 1; },
                               [&done](Result<int>) { done.set_value(); });
    runtime.reset();
  }
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
  std::this_thread::sleep_for(50ms);
}

// The application ends while bridge requests still run: every call still
// gets exactly one answer, and nothing touches the runtime after it is gone.
TEST(TaskRuntime, DroppingTheRuntimeWithJobsInFlightAnswersEveryCallOnce) {
  constexpr int kJobs = 4;
  // One counter per call, so a lost or doubled answer is tied to the call it belongs to.
  std::atomic<int> answers[kJobs] = {};
  std::latch running(kJobs), release(1);
  auto runtime = std::make_shared<TaskRuntime>(2);
  for (int i = 0; i < kJobs; ++i) {
    Reply reply([&answers, i](CommandAnswer) { ++answers[i]; });
    runtime->run_blocking<int>(
        [&]() -> Result<int> {
          running.count_down();
          release.wait();
          return 1;
        },
        [reply](const Result<int>& r) { reply.resolve(Json(*r)); });
  }
  running.wait();
  // The destructor waits for the running jobs, so it runs on its own thread.
  std::jthread dropping([&runtime] { runtime.reset(); });
  // Gives the destructor time to start before the jobs are released, so the destructor is the one
  // that waits for them.
  std::this_thread::sleep_for(20ms);
  release.count_down();
  dropping.join();
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(answers[i].load(), 1) << "call " << i;
}

}  // namespace
}  // namespace quorvel
