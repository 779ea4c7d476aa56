#include "runner/frame_cutter.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <simdjson.h>

#include "platform/os_error.h"

namespace quorvel {
namespace {

// The line as a frame, with zeroed room after its text that lets the reply's
// parser read it in place.
std::string padded(std::string_view line) {
  std::string frame;
  frame.resize_and_overwrite(line.size() + kFramePadding, [line](char* data, size_t) {
    std::memcpy(data, line.data(), line.size());
    std::memset(data + line.size(), 0, kFramePadding);
    return line.size();
  });
  return frame;
}

}  // namespace

FrameCutter::Read FrameCutter::read(size_t& got) {
  got = 0;
  if (!pipe_) return Read::ended;
  // The lines taken are let go once, before the next read, not one by one;
  // the buffer keeps its room, so a long reply is read into memory already in use.
  pending_.erase(0, start_);
  start_ = 0;
  const size_t had = pending_.size();
  ssize_t n = 0;
  int error = 0;
  pending_.resize_and_overwrite(had + kBridgeReadSize, [&](char* data, size_t) {
    do {
      n = ::read(pipe_.get(), data + had, kBridgeReadSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) error = errno;
    return had + static_cast<size_t>(std::max<ssize_t>(n, 0));
  });
  if (n > 0) {
    got = static_cast<size_t>(n);
    return Read::more;
  }
  if (error == EAGAIN || error == EWOULDBLOCK) return Read::nothing;
  // The whole lines read before a failed read are still taken; the rest of a
  // line is not.
  if (error != 0) error_ = os_error_text(error);
  at_end_ = error == 0;
  pipe_.reset();
  return Read::ended;
}

FrameCutter::Cut FrameCutter::cut_line(std::string_view& line) {
  const char* begin = pending_.data() + start_;
  const size_t held = pending_.size() - start_;
  const auto* newline = static_cast<const char*>(std::memchr(begin + scanned_, '\n', held - scanned_));
  size_t size = held;
  if (newline) {
    size = static_cast<size_t>(newline - begin);
  } else {
    scanned_ = held;
    if (held <= RUNNER_FRAME_LIMIT && (!at_end_ || held == 0)) return Cut::none;
  }
  if (size > RUNNER_FRAME_LIMIT) {
    fail(kFrameTooLong);
    return Cut::failed;
  }
  if (!simdjson::validate_utf8(begin, size)) {
    fail(kFrameNotUtf8);
    return Cut::failed;
  }
  line = {begin, size};
  start_ += std::min(size + 1, held);
  scanned_ = 0;
  return Cut::line;
}

std::optional<OutputItem> FrameCutter::next() {
  std::string_view line;
  switch (cut_line(line)) {
    case Cut::line: return OutputItem{OutputItem::Kind::frame, padded(line)};
    case Cut::none:
      if (pipe_) return std::nullopt;
      break;
    case Cut::failed: break;
  }
  if (error_) {
    OutputItem item{OutputItem::Kind::error, std::move(*error_)};
    close();
    return item;
  }
  return OutputItem{OutputItem::Kind::closed, {}};
}

size_t FrameCutter::drop_lines() {
  size_t dropped = 0;
  // A newline is never part of a multi-byte character, so lines that together
  // are UTF-8 and within the limit are each so: all of them are checked at once.
  const char* begin = pending_.data() + start_;
  const size_t held = pending_.size() - start_;
  if (const auto* last = static_cast<const char*>(::memrchr(begin + scanned_, '\n', held - scanned_))) {
    const auto lines = static_cast<size_t>(last - begin);
    if (lines <= RUNNER_FRAME_LIMIT && simdjson::validate_utf8(begin, lines)) {
      dropped = lines + 1;
      start_ += dropped;
      scanned_ = 0;
    }
  }
  for (std::string_view line; cut_line(line) == Cut::line;) dropped += line.size() + 1;
  return dropped;
}

void FrameCutter::close() {
  pipe_.reset();
  pending_ = std::string();
  start_ = 0;
  scanned_ = 0;
  at_end_ = false;
  error_.reset();
}

void FrameCutter::fail(std::string_view why) {
  close();
  error_ = std::string(why);
}

}  // namespace quorvel
