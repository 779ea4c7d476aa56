#pragma once

// A mutex around a value that becomes unusable for good when a holder leaves
// by an exception: the value may have been left half-changed, so nobody may
// trust it again.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvel {

enum class TryLock { acquired, busy, poisoned };

template <class T>
class PoisonableLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!lock_) return;
      if (std::uncaught_exceptions() > exceptions_) lock_->poisoned_ = true;
      lock_->mutex_.unlock();
    }
    T& operator*() { return lock_->value_; }
    T* operator->() { return &lock_->value_; }
    // Marks the lock failed on purpose, as a holder that gave up midway.
    void poison() { lock_->poisoned_ = true; }

   private:
    friend class PoisonableLock;
    explicit Guard(PoisonableLock* lock) : lock_(lock), exceptions_(std::uncaught_exceptions()) {}
    PoisonableLock* lock_;
    int exceptions_;
  };

  PoisonableLock() = default;
  explicit PoisonableLock(T value) : value_(std::move(value)) {}

  // Waits for the lock. Empty when an earlier holder failed.
  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(this);
  }

  // Never waits.
  std::pair<TryLock, std::optional<Guard>> try_lock() {
    if (!mutex_.try_lock()) return {TryLock::busy, std::nullopt};
    if (poisoned_) {
      mutex_.unlock();
      return {TryLock::poisoned, std::nullopt};
    }
    return {TryLock::acquired, Guard(this)};
  }

  // Never waits, so a holder may ask too.
  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

struct Unit {};

}  // namespace quorvel
