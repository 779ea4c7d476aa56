#pragma once

// The queue between a bridge's output reader and the operation waiting for a
// reply: one producer, one consumer. Items queued before the reader ended are
// delivered before the closed state.
//
// It is bounded by back-pressure: once the queued items cost more than one
// frame limit, `send` waits for room before the reader reads on, so a bridge
// that writes while nobody awaits a reply cannot grow the program. An item's
// cost is its text and what holding it takes besides (its slot, its text's
// allocation), so that a flood of blank lines is bounded as surely as one of
// long ones. When the receiving end is dropped the reader is told to end, even
// while it waits for output that a leftover child of the bridge may never
// write.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/child_process.h"

namespace quorvel {

// The longest frame, newline not counted; also the most the channel holds
// before the reader waits.
inline constexpr size_t RUNNER_FRAME_LIMIT = 1'048'576;

struct ChannelItem {
  enum class Kind { frame, error };
  Kind kind;
  std::string text;  // the frame without its newline, or the error text
};

class FrameChannel {
 public:
  enum class Outcome { item, timed_out, closed };

  // Throws std::system_error when the wake-up descriptor cannot be made.
  FrameChannel();

  // Queues the item, then waits while the queue costs more than
  // RUNNER_FRAME_LIMIT bytes. False once the receiving end is dropped: the
  // reader must end.
  bool send(ChannelItem item);
  // The reader has ended; nothing is sent after this.
  void close();

  // An item already queued is taken even when the deadline has passed.
  Outcome receive(std::chrono::steady_clock::time_point deadline, ChannelItem& item);
  // Frames that arrived while no request waited answer no request that can
  // still come; reader errors stay, they say what became of the output.
  void drop_stale_frames();
  // The bridge record is gone: the reader ends at its next send or wait.
  void drop_receiver();

  // Readable once the receiving end is dropped; the reader polls it beside the output.
  int dropped_fd() const { return dropped_fd_.get(); }

  // Whether `receive` would return at once: an item is queued or the channel
  // is closed. Read without the lock, and published by `send` only once the
  // lock is released, so a waiter that polls it neither contends with the
  // reader's sends nor finds the lock still held when it goes to take the item.
  bool ready() const {
    return closed_.load(std::memory_order_acquire) ||
           published_.load(std::memory_order_acquire) > taken_.load(std::memory_order_relaxed);
  }

  // What the queued items cost, in bytes, and whether the reader waits for room.
  size_t queued_bytes() const;
  bool holding_back() const;

  // What an item is counted as while queued.
  static size_t cost_of(const ChannelItem& item);

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<ChannelItem> items_;
  size_t queued_bytes_ = 0;
  std::atomic<bool> closed_ = false;  // set under the lock
  bool dropped_ = false;
  bool holding_back_ = false;
  // Items queued and told to `ready` (counted after the lock is released, so
  // possibly behind), and items taken or dropped (counted under the lock). An
  // item taken before its count is published leaves `taken_` ahead for a
  // moment, which `ready` reads as nothing queued, as it is.
  std::atomic<uint64_t> published_ = 0;
  std::atomic<uint64_t> taken_ = 0;
  UniqueFd dropped_fd_;
};

}  // namespace quorvel
