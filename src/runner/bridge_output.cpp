#include "runner/bridge_output.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/os_error.h"

namespace quorvel {

Result<std::shared_ptr<BridgeOutput>> BridgeOutput::open(UniqueFd pipe) {
  // Reads never wait, so that the owner returns to its own wait.
  if (auto set = set_nonblocking(pipe.get()); !set) return fail(set.error());
  UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll) return fail(os_error_text(errno));
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(os_error_text(errno));
  for (const int fd : {pipe.get(), wake.get()}) {
    epoll_event readable{};
    readable.events = EPOLLIN;
    readable.data.fd = fd;
    if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &readable) != 0) return fail(os_error_text(errno));
  }
  return std::shared_ptr<BridgeOutput>(new BridgeOutput(std::move(pipe), std::move(epoll), std::move(wake)));
}

BridgeOutput::BridgeOutput(UniqueFd pipe, UniqueFd epoll, UniqueFd wake)
    : cutter_(std::move(pipe)), epoll_(std::move(epoll)), wake_(std::move(wake)) {}

void BridgeOutput::watch(bool watched) {
  if (watched == watched_ || cutter_.ended()) return;
  // Changed in place, which wakes nobody. Unwatched, the pipe asks for
  // nothing, and its end, which is reported whatever is asked, is reported
  // once, not again and again to a reader that has to stand aside.
  epoll_event readable{};
  readable.events = watched ? uint32_t{EPOLLIN} : uint32_t{EPOLLONESHOT};
  readable.data.fd = cutter_.fd();
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, cutter_.fd(), &readable) == 0) watched_ = watched;
}

void BridgeOutput::wake_reader() {
  const uint64_t one = 1;
  ssize_t written;
  do {
    written = ::write(wake_.get(), &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

void BridgeOutput::read_unasked() {
  for (;;) {
    epoll_event events[2];
    const int woken = ::epoll_wait(epoll_.get(), events, 2, -1);
    if (woken < 0 && errno == EINTR) continue;
    std::lock_guard hold(mutex_);
    if (woken < 0 || dropped_ || ended_) return;
    if (taken_ || !watched_) continue;
    size_t got = 0;
    (void)cutter_.read(got);
    unasked_ += got;
    cutter_.drop_lines();
    if (cutter_.ended()) {
      ended_ = true;
      return;
    }
    if (unasked_ >= RUNNER_FRAME_LIMIT) {
      holding_back_ = true;
      watch(false);
    }
  }
}

void BridgeOutput::drop() {
  std::lock_guard hold(mutex_);
  dropped_ = true;
  // Closed at once, so that a bridge held back while writing is let go.
  if (!taken_) cutter_.close();
  wake_reader();
}

bool BridgeOutput::spent() const {
  std::lock_guard hold(mutex_);
  return ended_ && !taken_ && cutter_.spent();
}

bool BridgeOutput::holding_back() const {
  std::lock_guard hold(mutex_);
  return holding_back_;
}

size_t BridgeOutput::unasked_bytes() const {
  std::lock_guard hold(mutex_);
  return unasked_;
}

BridgeOutput::Reading::Reading(std::shared_ptr<BridgeOutput> output)
    : output_(std::move(output)), cutter_(output_->cutter_) {
  std::lock_guard hold(output_->mutex_);
  output_->taken_ = true;
  output_->watch(false);
}

BridgeOutput::Reading::~Reading() {
  BridgeOutput& output = *output_;
  std::lock_guard hold(output.mutex_);
  output.taken_ = false;
  if (output.dropped_) {
    cutter_.close();
    return;
  }
  // What was read past the reply answers no request: it counts as said unasked.
  output.unasked_ = cutter_.held();
  output.holding_back_ = false;
  if (cutter_.ended()) {
    // What is left to take stays for the next request; the reader has nothing to read.
    output.ended_ = true;
    output.wake_reader();
    return;
  }
  // Wakes the reader only if the bridge has said something since.
  output.watch(true);
}

BridgeOutput::Reading::Said BridgeOutput::Reading::drop_said(std::chrono::steady_clock::time_point deadline) {
  readable_ = false;
  for (;;) {
    cutter_.drop_lines();
    if (cutter_.ended()) return Said::ended;
    if (std::chrono::steady_clock::now() >= deadline) return Said::timed_out;
    size_t got = 0;
    if (cutter_.read(got) == FrameCutter::Read::nothing) return Said::nothing_more;
  }
}

OutputItem BridgeOutput::Reading::next(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto item = cutter_.next()) return std::move(*item);
    const auto now = std::chrono::steady_clock::now();
    const bool late = now >= deadline;
    if (late && read_late_ >= RUNNER_FRAME_LIMIT) return {OutputItem::Kind::timed_out, {}};
    // The pipe is read once it has said it has something, as a pipe reader's
    // read would wait: looking first costs as much as a read that finds nothing.
    if (readable_ || late) {
      size_t got = 0;
      switch (cutter_.read(got)) {
        case FrameCutter::Read::more:
          readable_ = true;
          if (late) read_late_ += got;
          continue;
        case FrameCutter::Read::ended: continue;
        case FrameCutter::Read::nothing:
          readable_ = false;
          if (late) return {OutputItem::Kind::timed_out, {}};
          break;
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd pipe{cutter_.fd(), POLLIN, 0};
    const int woken = ::poll(&pipe, 1, static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max())));
    if (woken < 0 && errno != EINTR) return {OutputItem::Kind::error, os_error_text(errno)};
    readable_ = woken > 0;
  }
}

void read_bridge_output(std::shared_ptr<BridgeOutput> output) { output->read_unasked(); }

}  // namespace quorvel
