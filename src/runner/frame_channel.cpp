#include "runner/frame_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvel {
namespace {

// Besides its text, a queued item holds its text's allocation: the zeroed room
// that the reader keeps after each frame for the reply parser (64 bytes), the
// terminating zero, and the allocator's header and rounding.
constexpr size_t kTextAllocationOverhead = 96;

}  // namespace

FrameChannel::FrameChannel() : dropped_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!dropped_fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

size_t FrameChannel::cost_of(const ChannelItem& item) {
  return sizeof(ChannelItem) + kTextAllocationOverhead + item.text.size();
}

bool FrameChannel::send(ChannelItem item) {
  const size_t cost = cost_of(item);
  bool full;
  {
    std::lock_guard hold(mutex_);
    if (dropped_) return false;
    queued_bytes_ += cost;
    items_.push_back(std::move(item));
    full = queued_bytes_ > RUNNER_FRAME_LIMIT;
  }
  // Told once the lock is free: a waiter that sees it goes straight to take
  // the item, and must not find the lock still held and fall asleep on it.
  published_.fetch_add(1, std::memory_order_release);
  ready_.notify_one();
  if (!full) return true;

  std::unique_lock hold(mutex_);
  holding_back_ = true;
  room_.wait(hold, [this] { return dropped_ || queued_bytes_ <= RUNNER_FRAME_LIMIT; });
  holding_back_ = false;
  return !dropped_;
}

void FrameChannel::close() {
  {
    std::lock_guard hold(mutex_);
    closed_.store(true, std::memory_order_release);
  }
  ready_.notify_all();
}

FrameChannel::Outcome FrameChannel::receive(std::chrono::steady_clock::time_point deadline, ChannelItem& item) {
  std::unique_lock hold(mutex_);
  ready_.wait_until(hold, deadline, [this] { return !items_.empty() || closed_.load(std::memory_order_relaxed); });
  if (!items_.empty()) {
    item = std::move(items_.front());
    items_.pop_front();
    queued_bytes_ -= cost_of(item);
    taken_.fetch_add(1, std::memory_order_relaxed);
    if (holding_back_) room_.notify_all();
    return Outcome::item;
  }
  return closed_.load(std::memory_order_relaxed) ? Outcome::closed : Outcome::timed_out;
}

void FrameChannel::drop_stale_frames() {
  std::lock_guard hold(mutex_);
  const size_t dropped =
      std::erase_if(items_, [](const ChannelItem& item) { return item.kind == ChannelItem::Kind::frame; });
  taken_.fetch_add(dropped, std::memory_order_relaxed);
  queued_bytes_ = 0;
  for (const auto& item : items_) queued_bytes_ += cost_of(item);
  room_.notify_all();
}

void FrameChannel::drop_receiver() {
  {
    std::lock_guard hold(mutex_);
    dropped_ = true;
    taken_.fetch_add(items_.size(), std::memory_order_relaxed);
    items_.clear();
    queued_bytes_ = 0;
  }
  room_.notify_all();
  const uint64_t one = 1;
  ssize_t written;
  do {
    written = ::write(dropped_fd_.get(), &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

size_t FrameChannel::queued_bytes() const {
  std::lock_guard hold(mutex_);
  return queued_bytes_;
}

bool FrameChannel::holding_back() const {
  std::lock_guard hold(mutex_);
  return holding_back_;
}

}  // namespace quorvel
