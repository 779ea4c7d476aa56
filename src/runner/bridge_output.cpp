#include "runner/bridge_output.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <simdjson.h>

#include "platform/os_error.h"

namespace quorvel {
namespace {

// Sends the finished frame; false when the reader must end: the frame was
// not UTF-8, or nobody will receive it.
bool finish_frame(std::string& frame, FrameChannel& channel) {
  if (!simdjson::validate_utf8(frame.data(), frame.size())) {
    channel.send({ChannelItem::Kind::error, std::string(kFrameNotUtf8)});
    return false;
  }
  const bool received = channel.send({ChannelItem::Kind::frame, std::move(frame)});
  frame = std::string();
  return received;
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
  std::array<char, kBridgeReadSize> buffer;
  size_t position = 0;
  size_t filled = 0;
  bool at_end = false;
  std::string frame;
  for (;;) {
    if (position == filled) {
      if (at_end || !await_output(fd, channel)) return;
      ssize_t got;
      do {
        got = ::read(fd, buffer.data(), buffer.size());
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        channel.send({ChannelItem::Kind::error, os_error_text(errno)});
        return;
      }
      if (got == 0) {
        if (frame.empty()) return;
        // The last line had no newline: it is still a frame.
        at_end = true;
        if (!finish_frame(frame, channel)) return;
        continue;
      }
      position = 0;
      filled = static_cast<size_t>(got);
    }
    const char* start = buffer.data() + position;
    const size_t available = filled - position;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t taken = newline ? static_cast<size_t>(newline - start) : available;
    if (frame.size() + taken > RUNNER_FRAME_LIMIT) {
      channel.send({ChannelItem::Kind::error, std::string(kFrameTooLong)});
      return;
    }
    frame.append(start, taken);
    position += taken;
    if (newline) {
      ++position;
      if (!finish_frame(frame, channel)) return;
    }
  }
}

}  // namespace

void read_bridge_output(UniqueFd output, std::shared_ptr<FrameChannel> channel) {
  read_frames(output.get(), *channel);
  channel->close();
}

}  // namespace quorvel
