#pragma once

// The bridge's output pipe and the bytes read from it, cut into frames:
// newline-terminated UTF-8 lines of at most RUNNER_FRAME_LIMIT bytes. Whoever
// owns the output runs it; it never waits.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace quorvel {

// The longest frame, newline not counted.
inline constexpr size_t RUNNER_FRAME_LIMIT = 1'048'576;
// As much as a pipe holds, so a long reply comes in few reads.
inline constexpr size_t kBridgeReadSize = 65'536;
// Zeroed bytes kept after each frame's text, so that the reply parser reads it
// where it lies instead of copying it.
inline constexpr size_t kFramePadding = 64;
inline constexpr std::string_view kFrameTooLong = "IPC frame exceeded the output limit";
inline constexpr std::string_view kFrameNotUtf8 = "IPC frame was not UTF-8";

struct OutputItem {
  enum class Kind {
    frame,      // `text` is the line without its newline, padded in its allocation
    error,      // `text` says why the output ended
    closed,     // the output ended and everything read from it was taken
    timed_out,  // for a wait: nothing came in time
  };
  Kind kind;
  std::string text;
};

class FrameCutter {
 public:
  explicit FrameCutter(UniqueFd pipe) : pipe_(std::move(pipe)) {}

  enum class Read { more, nothing, ended };
  // One read of at most kBridgeReadSize bytes; `got` is how many came. At the
  // end of the output, or when the read fails, the pipe is closed.
  Read read(size_t& got);

  // The next item of what was read: a whole line; once the output has ended,
  // its last line without newline, then the error that ended it, then closed.
  // Empty while more must be read.
  std::optional<OutputItem> next();

  // Drops the whole lines read so far, and the last one once the output has
  // ended. An error among them ends the output and stays for `next`. Returns
  // the bytes dropped.
  size_t drop_lines();

  // Nothing more is read or taken: `next` says closed.
  void close();

  // The bytes read and not yet taken.
  size_t held() const { return pending_.size() - start_; }
  // The pipe, or -1 once the output has ended.
  int fd() const { return pipe_.get(); }
  bool ended() const { return !pipe_; }
  // The output has ended and all it said, its error included, was taken.
  bool spent() const { return !pipe_ && held() == 0 && !error_; }

 private:
  enum class Cut { line, none, failed };
  // Finds the next whole line and checks it.
  Cut cut_line(std::string_view& line);
  void fail(std::string_view why);

  UniqueFd pipe_;
  // The bytes read and not yet taken start at `start_`; the first `scanned_`
  // of them are known to hold no newline.
  std::string pending_;
  size_t start_ = 0;
  size_t scanned_ = 0;
  bool at_end_ = false;  // the output ended: what is left is the last line
  std::optional<std::string> error_;
};

}  // namespace quorvel
