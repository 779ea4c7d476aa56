#pragma once

// The queue between a bridge's output reader and the operation waiting for a
// reply: one producer at a time, one consumer. Items queued before the reader
// ended are delivered before the closed state.
//
// It is bounded by back-pressure: once the queued items cost more than one
// frame limit, the reader waits for room before it reads on, so a bridge that
// writes while nobody awaits a reply cannot grow the program. An item's cost
// is its text and what holding it takes besides (its slot, its text's
// allocation), so that a flood of blank lines is bounded as surely as one of
// long ones. When the receiving end is dropped the reader is told to end, even
// while it waits for output that a leftover child of the bridge may never
// write.
//
// The output itself is attached to the channel, so that an operation waiting
// for a reply sleeps on the output as a plain pipe reader would, and reads the
// reply itself when it lands instead of waiting for the reader thread to wake
// and hand it over. Whoever holds the output reads and cuts, one at a time,
// and frames are queued in the order read. While a request is written the
// writer takes the output and drops what it says, so that a bridge blocked on
// its own writes reads the request, whatever the bound.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "platform/result.h"

namespace quorvel {

// The longest frame, newline not counted; also the most the channel holds
// before the reader waits.
inline constexpr size_t RUNNER_FRAME_LIMIT = 1'048'576;

struct ChannelItem {
  enum class Kind { frame, error };
  Kind kind;
  std::string text;  // the frame without its newline, or the error text
};

class FrameChannel;

// The output that feeds a channel.
class OutputSource {
 public:
  enum class Step {
    waiting,  // everything read is queued; more must be waited for
    full,     // the channel has no room for what is read already
    ended,    // the output ended or failed, or nobody receives: the channel is closed
  };
  virtual ~OutputSource() = default;
  // Queues the frames already read, then reads what the output holds now,
  // never waiting for it, and queues those: as much as the channel has room for.
  virtual Step advance(FrameChannel& channel) = 0;
  // Only queues the frames already read, as much as the channel has room for.
  virtual Step queue_read(FrameChannel& channel) = 0;
};

class FrameChannel {
 public:
  enum class Outcome { item, timed_out, closed };
  enum class Pushed { room, full, dropped };

  // Throws std::system_error when the wake-up descriptors cannot be made.
  FrameChannel();

  // Queues the item, then waits while the queue costs more than
  // RUNNER_FRAME_LIMIT bytes. False once the receiving end is dropped: the
  // reader must end.
  bool send(ChannelItem item);
  // Queues the item without waiting; says whether there is room for more.
  Pushed push(ChannelItem item);
  // Waits while the queue costs more than RUNNER_FRAME_LIMIT bytes; false
  // once the receiving end is dropped.
  bool wait_for_room();
  // The reader has ended; nothing is sent after this. The reader thread's
  // wait for output is woken.
  void close();

  // The output (and the descriptor to wait on) is handed over before the
  // reader thread starts, moved on by it, and taken back when it ends; the
  // source is released there, in the reader thread, after the channel is
  // closed. While a receiver is at the output, `advance_output` does not wait
  // for it: it says `waiting`, and the reader sleeps until it is given the
  // output back.
  Status attach_output(std::unique_ptr<OutputSource> source, int fd);
  OutputSource::Step advance_output();
  std::unique_ptr<OutputSource> detach_output();
  // For the reader thread: sleeps until the output has something to say and
  // no receiver is at it, or the reader is woken. False when the reader must
  // end: nobody receives, the channel is closed, or the wait failed (its
  // error is queued).
  bool wait_for_output();

  // Held by the operation that writes a request and waits for its reply, from
  // before the first byte is written until the reply is taken. Meanwhile the
  // output is taken off the reader thread's wait, which wakes nobody, so a
  // reply wakes the one thread waiting for it, as in a plain pipe reader, not
  // two racing for it; it is put back when the last one held goes, and wakes
  // the reader only if the output has something to say by then. A second one
  // taken while one is held changes nothing.
  class Receiving {
   public:
    explicit Receiving(FrameChannel& channel);
    ~Receiving();
    Receiving(const Receiving&) = delete;
    Receiving& operator=(const Receiving&) = delete;

   private:
    FrameChannel* channel_ = nullptr;  // empty when an outer one was already held
  };

  // Writes `bytes` to the non-blocking `fd` while taking the output: whatever
  // the output says before the last byte is written answers no request that
  // can still come, so every frame queued or read by then is dropped, however
  // many there are, and a bridge that writes while it is sent a request never
  // holds the request up. Reader errors stay, they say what became of the
  // output. False when the bytes could not be written by `deadline`.
  Result<bool> write_request(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

  // For the receiver, before `receive`: reads the output itself and sleeps on
  // it until an item is queued, the channel is closed or `deadline` passes.
  // Lines it leaves read for want of room are the reader thread's to queue:
  // it is woken. Returns at once when no output is attached.
  void read_until_ready(std::chrono::steady_clock::time_point deadline);

  // An item already queued is taken even when the deadline has passed.
  Outcome receive(std::chrono::steady_clock::time_point deadline, ChannelItem& item);
  // Frames that arrived while no request waited answer no request that can
  // still come; reader errors stay, they say what became of the output.
  void drop_stale_frames();
  // The bridge record is gone: the reader ends at its next send or wait.
  void drop_receiver();

  // Whether `receive` would return at once: an item is queued or the channel
  // is closed. Read without the lock, and published by `push` only once the
  // lock is released, so a waiter that polls it neither contends with the
  // reader's sends nor finds the lock still held when it goes to take the item.
  bool ready() const {
    return closed_.load(std::memory_order_seq_cst) ||
           published_.load(std::memory_order_seq_cst) > taken_.load(std::memory_order_relaxed);
  }

  // What the queued items cost, in bytes, and whether the reader waits for room.
  size_t queued_bytes() const;
  bool holding_back() const;

  // What an item is counted as while queued.
  static size_t cost_of(const ChannelItem& item);

 private:
  static void signal(int fd);
  // Whether the reader thread's wait watches the output. Called with
  // `output_mutex_` held.
  void watch_output(bool watched);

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
  // Readable when the reader thread should look up from its wait: the
  // receiving end was dropped, the channel closed, or lines were left for it
  // to queue.
  UniqueFd wake_fd_;
  // The reader thread's wait: `wake_fd_`, and the output while no receiver is at it.
  UniqueFd epoll_fd_;
  // Readable when a receiver asleep on the output should look again: the
  // channel closed, or an item came while it slept (the reader thread took
  // the output's bytes first).
  UniqueFd receiver_fd_;
  std::atomic<bool> receiver_asleep_ = false;
  // A `Receiving` is held.
  std::atomic<bool> receiver_reading_ = false;

  // Whoever holds this reads the output. Only the writer of a request waits
  // while holding it, and the reader thread then sleeps.
  std::mutex output_mutex_;
  std::unique_ptr<OutputSource> output_;
  // Whether the reader thread's wait looks for input on the output.
  bool output_watched_ = false;
  // A receiver left lines read and not queued for want of room: the reader
  // thread is woken to queue them once the receiver goes.
  bool lines_left_ = false;
  // The output's descriptor, for a receiver to sleep on; -1 when none is
  // attached. A receiver may still hold it when the reader closes it, but the
  // channel is closed first, and `receiver_fd_` ends that sleep.
  std::atomic<int> output_fd_ = -1;
};

}  // namespace quorvel
