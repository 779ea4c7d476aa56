#pragma once

// A bridge's standard output, which one owner reads at a time. A request owns
// it from before its first byte is written until its reply is taken: it
// sleeps on the pipe and reads its reply itself, as a plain pipe reader would,
// and nobody else is woken. Otherwise the bridge's reader thread owns it and
// drops what it reads, since nothing said while no request waits can answer a
// request still to come; only an error stays, for the next request, as it
// says what became of the output. Once it has dropped a frame limit's worth
// the reader stops reading until a request has come and gone, so that a
// bridge that writes without end is held back instead of spinning the reader.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/file_io.h"
#include "platform/result.h"
#include "runner/frame_cutter.h"

namespace quorvel {

class BridgeOutput {
 public:
  // The read end of the bridge's output pipe, made non-blocking.
  static Result<std::shared_ptr<BridgeOutput>> open(UniqueFd pipe);

  // The output, owned by one request while this is held.
  class Reading {
   public:
    explicit Reading(std::shared_ptr<BridgeOutput> output);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    enum class Said { nothing_more, ended, timed_out };
    // Drops what the bridge has said so far: the lines read, and what the
    // pipe holds, read until it holds nothing (`nothing_more`), the output
    // ends, or `deadline` passes. An error stays for `next`.
    Said drop_said(std::chrono::steady_clock::time_point deadline);

    // The next item. A line read already is taken at once, even past the
    // deadline; past it the pipe is read only for what it holds by then, up
    // to a frame limit's worth, and then the wait has timed out.
    OutputItem next(std::chrono::steady_clock::time_point deadline);

    // The pipe, to wait on; -1 once the output has ended.
    int fd() const { return cutter_.fd(); }

   private:
    std::shared_ptr<BridgeOutput> output_;
    FrameCutter& cutter_;
    bool readable_ = false;  // the pipe said it has something, or the last read found something
    size_t read_late_ = 0;   // bytes read past the deadline
  };

  // The reader thread's body: reads and drops while no request owns the
  // output, until the output ends or is dropped.
  void read_unasked();
  // The bridge record is gone: nobody reads the output again, and the reader
  // ends, even while a child of the bridge holds the output open in silence.
  void drop();

  // Whether the output has ended and all it said, its error included, was
  // taken: the bridge can answer nothing more. Only while no request reads it.
  bool spent() const;
  // Whether the reader has stopped reading until the next request.
  bool holding_back() const;
  // What the bridge has said since the last request that no request took.
  size_t unasked_bytes() const;

 private:
  BridgeOutput(UniqueFd pipe, UniqueFd epoll, UniqueFd wake);
  // Whether the reader's wait looks for input on the pipe. With `mutex_` held.
  void watch(bool watched);
  void wake_reader();

  mutable std::mutex mutex_;
  bool taken_ = false;  // a Reading holds the output
  bool dropped_ = false;
  bool ended_ = false;  // the reader has nothing more to read
  bool watched_ = true;
  bool holding_back_ = false;
  size_t unasked_ = 0;
  // The owner's: the reader's, with `mutex_` held, while no Reading holds it.
  FrameCutter cutter_;
  // The reader thread's wait: the pipe while it is watched, and `wake_`,
  // which is readable once the reader must end.
  UniqueFd epoll_;
  UniqueFd wake_;
};

// Body of a bridge's reader thread.
void read_bridge_output(std::shared_ptr<BridgeOutput> output);

}  // namespace quorvel
