/*
 * Tests PoisonableLock, a lock around a value whose lock() yields an optional guard that is
 * dereferenced twice to reach the value. A guard destroyed by an exception while it is held
 * poisons the lock for good, and so does poison() called through a guard. After that, lock()
 * yields an empty optional and try_lock() reports poisoned. The threaded tests check that try_lock
 * and is_poisoned never wait on a holder, and that lock() blocks until the holder lets go.
 */
#include "platform/poisonable_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

namespace quorvel {
namespace {

TEST(PoisonableLock, GuardsItsValue) {
  PoisonableLock<int> lock(3);
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard.has_value());
    **guard += 4;
  }
  EXPECT_EQ(**lock.lock(), 7);
  EXPECT_FALSE(lock.is_poisoned());
}

TEST(PoisonableLock, AGuardDroppedByAnExceptionPoisonsItForGood) {
  PoisonableLock<int> lock;
  try {
    auto guard = lock.lock();
    **guard = 1;
    // The guard is still alive when this throws, so its destructor runs during unwinding, and that
    // is what poisons the lock.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.is_poisoned());
  EXPECT_FALSE(lock.lock().has_value());
  EXPECT_FALSE(lock.lock().has_value());
  const auto [state, guard] = lock.try_lock();
  EXPECT_EQ(state, TryLock::poisoned);
  EXPECT_FALSE(guard.has_value());
}

// Its guard is taken and released inside a destructor that runs while an unrelated exception
// unwinds. The test expects no poison, so merely being inside an unwinding when the guard is
// released does not poison.
struct LocksWhileUnwinding {
  PoisonableLock<int>& lock;
  ~LocksWhileUnwinding() {
    auto guard = lock.lock();  // taken and released during the same unwinding
    if (guard) **guard = 9;
  }
};

TEST(PoisonableLock, AHolderThatStartsDuringUnwindingAndEndsCleanlyDoesNotPoison) {
  PoisonableLock<int> lock;
  try {
    LocksWhileUnwinding user{lock};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock.is_poisoned());
  EXPECT_EQ(**lock.lock(), 9);
}

TEST(PoisonableLock, PoisonOnPurpose) {
  PoisonableLock<Unit> lock;
  lock.lock()->poison();
  EXPECT_TRUE(lock.is_poisoned());
  EXPECT_FALSE(lock.lock().has_value());
}

TEST(PoisonableLock, MovedGuardUnlocksOnce) {
  PoisonableLock<int> lock;
  {
    auto guard = lock.lock();
    // reset() destroys the moved-from guard while moved still holds the lock; try_lock showing
    // acquired at the end checks that the lock is released once both are gone.
    auto moved = std::move(*guard);
    guard.reset();
    **&moved = 5;
  }
  EXPECT_EQ(lock.try_lock().first, TryLock::acquired);
}

TEST(PoisonableLock, TryLockReportsBusyWithoutWaiting) {
  PoisonableLock<Unit> lock;
  // held tells the main thread that the holder owns the lock; release keeps it holding until the
  // main thread has tried the lock.
  std::latch held(1), release(1);
  std::thread holder([&] {
    auto guard = lock.lock();
    held.count_down();
    release.wait();
  });
  held.wait();
  const auto [state, guard] = lock.try_lock();
  EXPECT_EQ(state, TryLock::busy);
  EXPECT_FALSE(guard.has_value());
  // Asking whether it failed must not wait for the holder either.
  EXPECT_FALSE(lock.is_poisoned());
  release.count_down();
  holder.join();
  EXPECT_EQ(lock.try_lock().first, TryLock::acquired);
}

TEST(PoisonableLock, IsPoisonedFromTheHolderDoesNotDeadlock) {
  PoisonableLock<int> lock;
  auto guard = lock.lock();
  // is_poisoned is asked from another thread while this thread holds the guard; the five-second
  // wait turns a blocking is_poisoned into a failure instead of a hang.
  auto asked = std::async(std::launch::async, [&] { return lock.is_poisoned(); });
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(asked.get());
}

TEST(PoisonableLock, LockWaitsForTheHolder) {
  PoisonableLock<int> lock;
  std::atomic<bool> released{false};
  auto guard = lock.lock();
  std::thread waiter([&] {
    auto second = lock.lock();
    EXPECT_TRUE(released.load());
    **second = 2;
  });
  // The sleep gives the waiter time to block in lock(). released is set before the guard goes, so
  // a waiter that reads false got the lock while it was still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  released = true;
  guard.reset();
  waiter.join();
  EXPECT_EQ(**lock.lock(), 2);
}

TEST(PoisonableLock, PoisonSeenByAWaiter) {
  PoisonableLock<int> lock;
  std::latch held(1);
  std::thread holder([&] {
    try {
      auto guard = lock.lock();
      held.count_down();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      throw std::runtime_error("failed while holding");
    } catch (const std::runtime_error&) {
    }
  });
  held.wait();
  // Called while the holder sleeps holding the lock, so this lock() waits, then sees the poison
  // left by the throw.
  EXPECT_FALSE(lock.lock().has_value());
  holder.join();
}

}  // namespace
}  // namespace quorvel
