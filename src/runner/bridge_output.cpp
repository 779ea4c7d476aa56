#include "runner/bridge_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <simdjson.h>

#include "platform/file_io.h"
#include "platform/os_error.h"

namespace quorvel {
namespace {

// The `size` bytes of `pending` from `start` as a frame, the newline after
// them passed over. The frame is copied out, with its padding room reserved,
// and the buffer keeps its room for the next read: a long reply is then read
// into memory already in use instead of a buffer grown afresh each time. The
// lines cut are dropped from the buffer once, before the next read, not one by
// one.
std::string cut_frame(const std::string& pending, size_t& start, size_t size) {
  std::string frame;
  frame.reserve(size + kFramePadding);
  frame.assign(pending, start, size);
  start += size + 1;
  return frame;
}

// Zeroed room after the text lets the reply's parser read it in place.
void pad(std::string& frame) {
  const size_t size = frame.size();
  frame.resize_and_overwrite(size + kFramePadding, [size](char* data, size_t) {
    std::memset(data + size, 0, kFramePadding);
    return size;
  });
}

// The output pipe and the bytes read from it and not yet queued: the lines
// already cut (before `start`), then the frame being built. Reads land in it
// directly. Whoever holds the channel's output runs it, one at a time.
class OutputCutter final : public OutputSource {
 public:
  explicit OutputCutter(UniqueFd output) : output_(std::move(output)) {}

  Step advance(FrameChannel& channel) override {
    if (ended_) return Step::ended;
    if (const Step step = cut_lines(channel); step != Step::waiting) return step;
    pending_.erase(0, start_);
    start_ = 0;
    scanned_ = pending_.size();
    ssize_t got;
    const size_t had = pending_.size();
    pending_.resize_and_overwrite(had + kBridgeReadSize + kFramePadding, [&](char* data, size_t) {
      do {
        got = ::read(output_.get(), data + had, kBridgeReadSize);
      } while (got < 0 && errno == EINTR);
      return had + static_cast<size_t>(std::max<ssize_t>(got, 0));
    });
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Step::waiting;
      return end(channel, ChannelItem{ChannelItem::Kind::error, os_error_text(errno)});
    }
    if (got == 0) {
      // The last line had no newline: it is still a frame.
      if (pending_.empty()) return end(channel, std::nullopt);
      return end(channel, frame_item(std::move(pending_)));
    }
    return cut_lines(channel);
  }

  Step queue_read(FrameChannel& channel) override { return ended_ ? Step::ended : cut_lines(channel); }

 private:
  // Queues the whole lines read, as long as the channel has room.
  Step cut_lines(FrameChannel& channel) {
    while (const auto* newline = static_cast<const char*>(std::memchr(
               pending_.data() + start_ + scanned_, '\n', pending_.size() - start_ - scanned_))) {
      const auto size = static_cast<size_t>(newline - (pending_.data() + start_));
      if (size > RUNNER_FRAME_LIMIT) break;
      scanned_ = 0;
      ChannelItem item = frame_item(cut_frame(pending_, start_, size));
      if (item.kind == ChannelItem::Kind::error) return end(channel, std::move(item));
      switch (channel.push(std::move(item))) {
        case FrameChannel::Pushed::room: break;
        case FrameChannel::Pushed::full: return Step::full;
        case FrameChannel::Pushed::dropped: return end(channel, std::nullopt);
      }
    }
    if (pending_.size() - start_ > RUNNER_FRAME_LIMIT) {
      return end(channel, ChannelItem{ChannelItem::Kind::error, std::string(kFrameTooLong)});
    }
    scanned_ = pending_.size() - start_;
    return Step::waiting;
  }

  // The frame as an item, or the error that ends the output when it is not UTF-8.
  static ChannelItem frame_item(std::string frame) {
    if (!simdjson::validate_utf8(frame.data(), frame.size())) {
      return {ChannelItem::Kind::error, std::string(kFrameNotUtf8)};
    }
    pad(frame);
    return {ChannelItem::Kind::frame, std::move(frame)};
  }

  Step end(FrameChannel& channel, std::optional<ChannelItem> last) {
    if (last) (void)channel.push(std::move(*last));
    ended_ = true;
    pending_ = std::string();
    channel.close();
    return Step::ended;
  }

  UniqueFd output_;
  std::string pending_;
  size_t start_ = 0;
  size_t scanned_ = 0;  // bytes from `start_` known to hold no newline
  bool ended_ = false;
};

}  // namespace

bool attach_bridge_output(UniqueFd output, FrameChannel& channel) {
  const int fd = output.get();
  // Reads never wait, so that a receiver holding the output returns to its own wait.
  if (auto set = set_nonblocking(fd); !set) {
    (void)channel.push({ChannelItem::Kind::error, set.error()});
    channel.close();
    return false;
  }
  if (auto attached = channel.attach_output(std::make_unique<OutputCutter>(std::move(output)), fd); !attached) {
    (void)channel.push({ChannelItem::Kind::error, attached.error()});
    channel.close();
    channel.detach_output();
    return false;
  }
  return true;
}

void run_bridge_output(std::shared_ptr<FrameChannel> channel) {
  for (bool more = true; more;) {
    switch (channel->advance_output()) {
      // A child the bridge left behind may keep the output open without ever
      // writing: the wait also ends when the channel wakes the reader.
      case OutputSource::Step::waiting: more = channel->wait_for_output(); break;
      case OutputSource::Step::full: more = channel->wait_for_room(); break;
      case OutputSource::Step::ended: more = false; break;
    }
  }
  // Closed first, so that a receiver asleep on the output wakes before the
  // output closes; the output and its buffer are released here, in the reader
  // thread.
  channel->close();
  channel->detach_output();
}

void read_bridge_output(UniqueFd output, std::shared_ptr<FrameChannel> channel) {
  if (attach_bridge_output(std::move(output), *channel)) run_bridge_output(std::move(channel));
}

}  // namespace quorvel
