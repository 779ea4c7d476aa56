#include "runner/bridge_output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <simdjson.h>

#include "platform/os_error.h"

namespace quorvel {
namespace {

// Sends the finished frame; false when the reader must end: the frame was
// not UTF-8, or nobody will receive it.
bool finish_frame(std::string frame, FrameChannel& channel) {
  if (!simdjson::validate_utf8(frame.data(), frame.size())) {
    channel.send({ChannelItem::Kind::error, std::string(kFrameNotUtf8)});
    return false;
  }
  // Zeroed room after the text lets the reply's parser read it in place.
  const size_t size = frame.size();
  frame.resize_and_overwrite(size + kFramePadding, [size](char* data, size_t) {
    std::memset(data + size, 0, kFramePadding);
    return size;
  });
  return channel.send({ChannelItem::Kind::frame, std::move(frame)});
}

// The `size` bytes of `pending` from `start` as a frame, the newline after
// them passed over. A long frame that ends the bytes read takes the buffer it
// was read into; a short one is copied out, so that no queued frame holds a
// whole read's room and the buffer serves the next read. The lines cut are
// dropped from the buffer once, before the next read, not one by one.
std::string cut_frame(std::string& pending, size_t& start, size_t size) {
  if (start + size + 1 == pending.size() && size >= kBridgeReadSize / 4) {
    pending.erase(0, start);
    start = 0;
    std::string frame = std::move(pending);
    pending = std::string();
    frame.resize(size);
    return frame;
  }
  std::string frame;
  frame.reserve(size + kFramePadding);
  frame.assign(pending, start, size);
  start += size + 1;
  return frame;
}

// Waits until the output has something to say or the bridge record is gone,
// whichever comes first: a child the bridge left behind may keep the output
// open without ever writing. False when the reader must end.
bool await_output(int fd, FrameChannel& channel) {
  pollfd watched[2] = {{fd, POLLIN, 0}, {channel.dropped_fd(), POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(watched, 2, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    channel.send({ChannelItem::Kind::error, os_error_text(errno)});
    return false;
  }
  return watched[1].revents == 0;
}

void read_frames(int fd, FrameChannel& channel) {
  // Bytes read and not yet sent: the lines already cut (before `start`), then
  // the frame being built. Reads land in it directly.
  std::string pending;
  size_t start = 0;
  size_t scanned = 0;  // bytes from `start` known to hold no newline
  for (;;) {
    while (const auto* newline = static_cast<const char*>(
               std::memchr(pending.data() + start + scanned, '\n', pending.size() - start - scanned))) {
      const auto size = static_cast<size_t>(newline - (pending.data() + start));
      if (size > RUNNER_FRAME_LIMIT) break;
      scanned = 0;
      if (!finish_frame(cut_frame(pending, start, size), channel)) return;
    }
    if (pending.size() - start > RUNNER_FRAME_LIMIT) {
      channel.send({ChannelItem::Kind::error, std::string(kFrameTooLong)});
      return;
    }
    pending.erase(0, start);
    start = 0;
    scanned = pending.size();
    if (!await_output(fd, channel)) return;
    ssize_t got;
    const size_t had = pending.size();
    pending.resize_and_overwrite(had + kBridgeReadSize + kFramePadding, [&](char* data, size_t) {
      do {
        got = ::read(fd, data + had, kBridgeReadSize);
      } while (got < 0 && errno == EINTR);
      return had + static_cast<size_t>(std::max<ssize_t>(got, 0));
    });
    if (got < 0) {
      channel.send({ChannelItem::Kind::error, os_error_text(errno)});
      return;
    }
    if (got == 0) {
      // The last line had no newline: it is still a frame.
      if (!pending.empty()) (void)finish_frame(std::move(pending), channel);
      return;
    }
  }
}

}  // namespace

void read_bridge_output(UniqueFd output, std::shared_ptr<FrameChannel> channel) {
  read_frames(output.get(), *channel);
  channel->close();
}

}  // namespace quorvel
