#include "platform/job_queue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/process_status.h"

namespace quorvel {
namespace {

using testing::process_threads;

using namespace std::chrono_literals;

// A gate the first job waits at, so that everything after it queues.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool open = false;

  void pass() {
    std::unique_lock lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  void wait_reached() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return reached; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Every outcome the queue gave, in the order given.
struct Log {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> entries;
  int running = 0;
  int most_running = 0;

  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
    changed.notify_all();
  }
  std::vector<std::string> wait_for_count(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 60s, [&] { return entries.size() >= count; });
    return entries;
  }
  void enter() {
    std::lock_guard lock(mutex);
    most_running = std::max(most_running, ++running);
  }
  void leave() {
    std::lock_guard lock(mutex);
    --running;
  }
};

// The entry comes last: a test may end as soon as it sees it.
JobQueue::Job logged(Log& log, std::string name) {
  return {[&log, name] {
            log.enter();
            std::this_thread::yield();
            log.leave();
            log.add("ran " + name);
          },
          [&log, name](std::string why) { log.add("refused " + name + ": " + why); }};
}

// Ten thousand jobs queued behind a blocked one wait without a thread each,
// then run one at a time in the order they came.
TEST(JobQueue, ManyWaitingJobsHoldNoThreadAndRunInOrder) {
  constexpr int kJobs = 10'000;
  JobQueue queue;
  Gate gate;
  Log log;
  queue.submit({[&] { gate.pass(); }, nullptr});
  gate.wait_reached();
  const size_t threads_before = process_threads();
  for (int i = 0; i < kJobs; ++i) queue.submit(logged(log, std::to_string(i)));
  EXPECT_EQ(queue.waiting(), size_t(kJobs));
  EXPECT_LE(process_threads(), threads_before);
  gate.release();

  const auto entries = log.wait_for_count(kJobs);
  ASSERT_EQ(entries.size(), size_t(kJobs));
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(entries[i], "ran " + std::to_string(i));
  EXPECT_EQ(log.most_running, 1);
}

// Closing refuses at once everything still waiting, every place not yet
// filled and everything later, without waiting for the running job; nothing
// waiting ever starts, and a wait for the queue then ends with the running job.
TEST(JobQueue, CloseRefusesTheWaitingAtOnceAndLeavesTheRunningOne) {
  JobQueue queue;
  Gate gate;
  Log log;
  std::atomic<bool> running_ended = false;
  queue.submit({[&] {
                  gate.pass();
                  running_ended = true;
                },
                nullptr});
  gate.wait_reached();
  for (int i = 0; i < 3; ++i) queue.submit(logged(log, std::to_string(i)));
  JobQueue::Place unfilled = queue.reserve();
  ASSERT_EQ(queue.waiting(), 4u);

  queue.close("closing");
  EXPECT_EQ(log.wait_for_count(3),
            (std::vector<std::string>{"refused 0: closing", "refused 1: closing", "refused 2: closing"}));
  EXPECT_FALSE(running_ended);
  unfilled.fill(logged(log, "filled late"));
  queue.submit(logged(log, "late"));
  EXPECT_EQ(log.wait_for_count(5), (std::vector<std::string>{"refused 0: closing", "refused 1: closing",
                                                             "refused 2: closing", "refused filled late: closing",
                                                             "refused late: closing"}));
  gate.release();
  EXPECT_TRUE(queue.wait_empty(60s));
  EXPECT_TRUE(running_ended);
}

// A place taken first keeps its turn however late it is filled; one given up
// (or dropped) lets the line go on at once.
TEST(JobQueue, APlaceKeepsItsTurnAndAGivenUpOneHoldsNothing) {
  JobQueue queue;
  Log log;
  JobQueue::Place first = queue.reserve();
  JobQueue::Place given_up = queue.reserve();
  std::optional<JobQueue::Place> dropped = queue.reserve();
  queue.submit(logged(log, "third"));
  JobQueue::Place second = queue.reserve();
  queue.submit(logged(log, "fourth"));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(log.entries.empty());

  second.fill(logged(log, "second"));
  first.fill(logged(log, "first"));
  EXPECT_EQ(log.wait_for_count(1), std::vector<std::string>{"ran first"});
  given_up.give_up();
  dropped.reset();
  EXPECT_EQ(log.wait_for_count(4), (std::vector<std::string>{"ran first", "ran third", "ran second", "ran fourth"}));
  EXPECT_TRUE(queue.wait_empty(60s));
}

// One call at a time, each its own job submitted from outside the queue, as
// the program makes them: all run on the one thread the queue keeps, none
// pays for a thread of its own.
TEST(JobQueue, SequentialCallsRunOnTheOneThreadItKeeps) {
  constexpr int kCalls = 300;
  JobQueue queue;
  std::set<pid_t> threads;
  for (int i = 0; i < kCalls; ++i) {
    std::promise<pid_t> ran;
    queue.submit({[&] { ran.set_value(::gettid()); }, nullptr});
    threads.insert(ran.get_future().get());
  }
  EXPECT_EQ(threads.size(), 1u);
}

// A job that throws does not stop the line.
TEST(JobQueue, AJobThatThrowsLetsTheNextOneRun) {
  JobQueue queue;
  Log log;
  queue.submit({[] { throw std::runtime_error("broken job"); }, nullptr});
  queue.submit(logged(log, "next"));
  EXPECT_EQ(log.wait_for_count(1), std::vector<std::string>{"ran next"});
}

// Stopping refuses at once everything that comes later, while what already
// waits still runs, in order; the wait for the queue to empty returns once
// the last of it has run.
TEST(JobQueue, StopRefusesLaterWorkAndRunsWhatWaits) {
  JobQueue queue;
  Gate gate;
  Log log;
  queue.submit({[&] { gate.pass(); }, nullptr});
  gate.wait_reached();
  for (int i = 0; i < 3; ++i) queue.submit(logged(log, std::to_string(i)));
  queue.stop("ending");
  EXPECT_TRUE(queue.stopped());
  queue.submit(logged(log, "late"));
  EXPECT_EQ(log.wait_for_count(1), std::vector<std::string>{"refused late: ending"});

  bool emptied = false;
  std::thread waiter([&] { emptied = queue.wait_empty(60s); });
  gate.release();
  waiter.join();
  EXPECT_TRUE(emptied);
  EXPECT_EQ(log.wait_for_count(4),
            (std::vector<std::string>{"refused late: ending", "ran 0", "ran 1", "ran 2"}));
  EXPECT_EQ(queue.waiting(), 0u);
}

// The wait gives up only when nothing has ended for the whole limit: a job
// that never ends stops it; jobs that each end within the limit keep it going
// however long they take together.
TEST(JobQueue, WaitingForTheQueueToEmptyGivesUpOnlyWhenNothingEnds) {
  JobQueue queue;
  Gate stuck;
  queue.submit({[&] { stuck.pass(); }, nullptr});
  stuck.wait_reached();
  EXPECT_FALSE(queue.wait_empty(50ms));

  // Each job waits at its own gate, opened only once the wait has seen the
  // job before it end: together they take many times the limit.
  constexpr int kJobs = 3;
  std::vector<std::unique_ptr<Gate>> gates;
  for (int i = 0; i < kJobs; ++i) {
    gates.push_back(std::make_unique<Gate>());
    queue.submit({[gate = gates.back().get()] { gate->pass(); }, nullptr});
  }
  bool emptied = false;
  std::thread waiter([&] { emptied = queue.wait_empty(5s); });
  stuck.release();
  for (auto& gate : gates) {
    gate->wait_reached();
    std::this_thread::sleep_for(2s);
    gate->release();
  }
  waiter.join();
  EXPECT_TRUE(emptied);
  // Inside a job of its own queue the wait cannot be had.
  bool inside = true;
  queue.submit({[&] { inside = queue.wait_empty(60s); }, nullptr});
  EXPECT_TRUE(queue.wait_empty(60s));
  EXPECT_FALSE(inside);
}

}  // namespace
}  // namespace quorvel
