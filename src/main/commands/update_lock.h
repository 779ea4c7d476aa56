#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/command.h"

namespace quorvel {

// Held while an update check or install runs; only ever tried, never waited
// for, so at most one runs at a time. A flag rather than a mutex: the holder
// moves between runtime threads and may release on another one.
class UpdateLock : public std::enable_shared_from_this<UpdateLock> {
 public:
  class Held {
   public:
    explicit Held(std::shared_ptr<UpdateLock> lock) : lock_(std::move(lock)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { release(); }

    void release() {
      if (!released_.exchange(true)) lock_->taken_.store(false);
    }
    // The application is restarting: the lock stays taken and the call stays
    // unanswered until the process ends.
    void keep_until_exit(Reply reply) {
      released_.store(true);
      std::lock_guard hold(lock_->parked_mutex_);
      lock_->parked_ = std::move(reply);
    }

   private:
    std::shared_ptr<UpdateLock> lock_;
    std::atomic<bool> released_{false};
  };

  // Empty when another holder has it. The lock lives in a shared_ptr (the
  // application's shared state) and each holder keeps it alive.
  std::shared_ptr<Held> try_lock() {
    if (taken_.exchange(true)) return nullptr;
    return std::make_shared<Held>(shared_from_this());
  }

 private:
  std::atomic<bool> taken_{false};
  std::mutex parked_mutex_;
  std::optional<Reply> parked_;
};

}  // namespace quorvel
