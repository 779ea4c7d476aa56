#include "platform/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// Closing refuses at once everything still waiting and everything later, and
// returns only once the running job has ended; nothing waiting ever starts.
TEST(JobQueue, CloseRefusesTheWaitingAndWaitsForTheRunningOne) {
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
  ASSERT_EQ(queue.waiting(), 3u);

  std::thread closer([&] { queue.close("closing"); });
  // The waiting ones are refused while the running job still runs.
  EXPECT_EQ(log.wait_for_count(3),
            (std::vector<std::string>{"refused 0: closing", "refused 1: closing", "refused 2: closing"}));
  EXPECT_FALSE(running_ended);
  gate.release();
  closer.join();
  EXPECT_TRUE(running_ended);

  queue.submit(logged(log, "late"));
  EXPECT_EQ(log.wait_for_count(4).back(), "refused late: closing");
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
  Gate gate;
  queue.submit({[&] { gate.pass(); }, nullptr});
  gate.wait_reached();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.wait_empty(100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 100ms);

  for (int i = 0; i < 3; ++i) queue.submit({[] { std::this_thread::sleep_for(1s); }, nullptr});
  gate.release();
  EXPECT_TRUE(queue.wait_empty(2500ms));
  // Inside a job of its own queue the wait cannot be had.
  bool inside = true;
  queue.submit({[&] { inside = queue.wait_empty(60s); }, nullptr});
  EXPECT_TRUE(queue.wait_empty(60s));
  EXPECT_FALSE(inside);
}

}  // namespace
}  // namespace quorvel
