#pragma once

// The queue between a bridge's output reader and the operation waiting for a
// reply: unbounded, one producer, one consumer. Items queued before the
// reader ended are delivered before the closed state.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace quorvel {

struct ChannelItem {
  enum class Kind { frame, error };
  Kind kind;
  std::string text;  // the frame without its newline, or the error text
};

class FrameChannel {
 public:
  enum class Outcome { item, timed_out, closed };

  void send(ChannelItem item);
  // The reader has ended; nothing is sent after this.
  void close();

  // An item already queued is taken even when the deadline has passed.
  Outcome receive(std::chrono::steady_clock::time_point deadline, ChannelItem& item);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ChannelItem> items_;
  bool closed_ = false;
};

}  // namespace quorvel
