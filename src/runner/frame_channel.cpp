#include "runner/frame_channel.h"

namespace quorvel {

void FrameChannel::send(ChannelItem item) {
  {
    std::lock_guard hold(mutex_);
    items_.push_back(std::move(item));
  }
  ready_.notify_one();
}

void FrameChannel::close() {
  {
    std::lock_guard hold(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

FrameChannel::Outcome FrameChannel::receive(std::chrono::steady_clock::time_point deadline, ChannelItem& item) {
  std::unique_lock hold(mutex_);
  ready_.wait_until(hold, deadline, [this] { return !items_.empty() || closed_; });
  if (!items_.empty()) {
    item = std::move(items_.front());
    items_.pop_front();
    return Outcome::item;
  }
  return closed_ ? Outcome::closed : Outcome::timed_out;
}

}  // namespace quorvel
