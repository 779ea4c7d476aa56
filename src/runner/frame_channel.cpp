#include "runner/frame_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace quorvel {

FrameChannel::FrameChannel() : dropped_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!dropped_fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

bool FrameChannel::send(ChannelItem item) {
  std::unique_lock hold(mutex_);
  if (dropped_) return false;
  queued_bytes_ += item.text.size();
  items_.push_back(std::move(item));
  ready_now_.store(true, std::memory_order_release);
  ready_.notify_one();
  holding_back_ = queued_bytes_ > RUNNER_FRAME_LIMIT;
  room_.wait(hold, [this] { return dropped_ || queued_bytes_ <= RUNNER_FRAME_LIMIT; });
  holding_back_ = false;
  return !dropped_;
}

void FrameChannel::close() {
  {
    std::lock_guard hold(mutex_);
    closed_ = true;
    ready_now_.store(true, std::memory_order_release);
  }
  ready_.notify_all();
}

FrameChannel::Outcome FrameChannel::receive(std::chrono::steady_clock::time_point deadline, ChannelItem& item) {
  std::unique_lock hold(mutex_);
  ready_.wait_until(hold, deadline, [this] { return !items_.empty() || closed_; });
  if (!items_.empty()) {
    item = std::move(items_.front());
    items_.pop_front();
    queued_bytes_ -= item.text.size();
    ready_now_.store(!items_.empty() || closed_, std::memory_order_release);
    room_.notify_all();
    return Outcome::item;
  }
  return closed_ ? Outcome::closed : Outcome::timed_out;
}

void FrameChannel::drop_stale_frames() {
  std::lock_guard hold(mutex_);
  std::erase_if(items_, [](const ChannelItem& item) { return item.kind == ChannelItem::Kind::frame; });
  queued_bytes_ = 0;
  for (const auto& item : items_) queued_bytes_ += item.text.size();
  ready_now_.store(!items_.empty() || closed_, std::memory_order_release);
  room_.notify_all();
}

void FrameChannel::drop_receiver() {
  {
    std::lock_guard hold(mutex_);
    dropped_ = true;
    items_.clear();
    queued_bytes_ = 0;
    ready_now_.store(closed_, std::memory_order_release);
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
