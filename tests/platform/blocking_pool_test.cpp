#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/task_runtime.h"
#include "support/process_status.h"

namespace quorvel {
namespace {

using testing::process_threads;

using namespace std::chrono_literals;

// Jobs far beyond the pool's bound, all blocked at first: the pool never grows
// past its bound, every job still runs, and once the work is done the idle
// threads end by themselves.
TEST(BlockingPool, ABurstOfBlockedJobsStaysWithinTheBoundAndLeavesNoThreads) {
  constexpr size_t kBound = 8;
  constexpr int kJobs = 10'000;
  TaskRuntime runtime(2, BlockingPoolLimits{kBound, 200ms});
  const size_t threads_before = process_threads();

  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int blocked = 0;
  std::atomic<int> ran = 0;
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(runtime.spawn_blocking([&] {
      std::unique_lock lock(mutex);
      ++blocked;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      ++ran;
    }));
  }
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return blocked == int(kBound); });
  }
  EXPECT_EQ(runtime.blocking_threads(), kBound);
  EXPECT_LE(process_threads(), threads_before + kBound);
  {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  runtime.wait_idle();
  EXPECT_EQ(ran.load(), kJobs);

  for (int i = 0; i < 3000 && (runtime.blocking_threads() > 0 || process_threads() > threads_before); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(runtime.blocking_threads(), 0u);
  EXPECT_LE(process_threads(), threads_before);

  // A pool that has shrunk to nothing starts a thread again for new work.
  std::atomic<bool> later = false;
  ASSERT_TRUE(runtime.spawn_blocking([&] { later = true; }));
  runtime.wait_idle();
  EXPECT_TRUE(later);
}

}  // namespace
}  // namespace quorvel
