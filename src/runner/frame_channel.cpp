#include "runner/frame_channel.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/os_error.h"

namespace quorvel {
namespace {

// Besides its text, a queued item holds its text's allocation: the zeroed room
// that the reader keeps after each frame for the reply parser (64 bytes), the
// terminating zero, and the allocator's header and rounding.
constexpr size_t kTextAllocationOverhead = 96;

}  // namespace

FrameChannel::FrameChannel()
    : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)),
      receiver_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_fd_ || !receiver_fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
  if (!epoll_fd_) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wake_fd_.get();
  if (::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, wake_fd_.get(), &wake) != 0) {
    throw std::system_error(errno, std::generic_category(), "epoll_ctl");
  }
}

size_t FrameChannel::cost_of(const ChannelItem& item) {
  return sizeof(ChannelItem) + kTextAllocationOverhead + item.text.size();
}

FrameChannel::Pushed FrameChannel::push(ChannelItem item) {
  const size_t cost = cost_of(item);
  bool full;
  {
    std::lock_guard hold(mutex_);
    if (dropped_) return Pushed::dropped;
    queued_bytes_ += cost;
    items_.push_back(std::move(item));
    full = queued_bytes_ > RUNNER_FRAME_LIMIT;
  }
  // Told once the lock is free: a waiter that sees it goes straight to take
  // the item, and must not find the lock still held and fall asleep on it.
  published_.fetch_add(1, std::memory_order_seq_cst);
  ready_.notify_one();
  if (receiver_asleep_.load(std::memory_order_seq_cst)) signal(receiver_fd_.get());
  return full ? Pushed::full : Pushed::room;
}

bool FrameChannel::wait_for_room() {
  std::unique_lock hold(mutex_);
  holding_back_ = true;
  room_.wait(hold, [this] { return dropped_ || queued_bytes_ <= RUNNER_FRAME_LIMIT; });
  holding_back_ = false;
  return !dropped_;
}

bool FrameChannel::send(ChannelItem item) {
  switch (push(std::move(item))) {
    case Pushed::room: return true;
    case Pushed::full: return wait_for_room();
    case Pushed::dropped: return false;
  }
  return false;
}

void FrameChannel::close() {
  {
    std::lock_guard hold(mutex_);
    closed_.store(true, std::memory_order_release);
  }
  ready_.notify_all();
  signal(receiver_fd_.get());
  signal(wake_fd_.get());
}

Status FrameChannel::attach_output(std::unique_ptr<OutputSource> source, int fd) {
  std::lock_guard hold(output_mutex_);
  output_ = std::move(source);
  output_fd_.store(fd, std::memory_order_release);
  const bool watched = !receiver_reading_.load(std::memory_order_seq_cst);
  epoll_event readable{};
  readable.events = watched ? uint32_t{EPOLLIN} : uint32_t{EPOLLONESHOT};
  readable.data.fd = fd;
  if (::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, fd, &readable) != 0) return fail(os_error_text(errno));
  output_watched_ = watched;
  return {};
}

std::unique_ptr<OutputSource> FrameChannel::detach_output() {
  std::lock_guard hold(output_mutex_);
  const int fd = output_fd_.load(std::memory_order_relaxed);
  if (fd >= 0) (void)::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_DEL, fd, nullptr);
  output_watched_ = false;
  output_fd_.store(-1, std::memory_order_release);
  return std::move(output_);
}

void FrameChannel::watch_output(bool watched) {
  const int fd = output_fd_.load(std::memory_order_relaxed);
  if (watched == output_watched_ || fd < 0) return;
  // Modified in place, which costs no allocation as taking it out and
  // putting it back would. Unwatched, the output asks for nothing, and its
  // end, which is reported whatever is asked, is reported once, not to a
  // reader that would wake again and again while it has to stand aside.
  epoll_event readable{};
  readable.events = watched ? uint32_t{EPOLLIN} : uint32_t{EPOLLONESHOT};
  readable.data.fd = fd;
  // Failing, the reader goes on as it was: watching, it wakes with the
  // receiver's reply and stands aside; not watching, the next receiver or a
  // wake-up brings it back.
  if (::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_MOD, fd, &readable) == 0) output_watched_ = watched;
}

bool FrameChannel::wait_for_output() {
  epoll_event events[2];
  int ready;
  do {
    ready = ::epoll_wait(epoll_fd_.get(), events, 2, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    (void)push({ChannelItem::Kind::error, os_error_text(errno)});
    return false;
  }
  bool woken = false;
  for (int i = 0; i < ready; ++i) woken |= events[i].data.fd == wake_fd_.get();
  if (!woken) return true;
  uint64_t count;
  ssize_t got;
  do {
    got = ::read(wake_fd_.get(), &count, sizeof count);
  } while (got < 0 && errno == EINTR);
  std::lock_guard hold(mutex_);
  return !dropped_ && !closed_.load(std::memory_order_relaxed);
}

OutputSource::Step FrameChannel::advance_output() {
  std::unique_lock hold(output_mutex_, std::try_to_lock);
  if (!hold) {
    // A receiver is reading: it takes what the output holds now, and the
    // reader stands aside until it has let go.
    return OutputSource::Step::waiting;
  }
  return output_ ? output_->advance(*this) : OutputSource::Step::ended;
}

FrameChannel::Receiving::Receiving(FrameChannel& channel) {
  if (channel.receiver_reading_.exchange(true, std::memory_order_seq_cst)) return;
  channel_ = &channel;
  std::lock_guard hold(channel.output_mutex_);
  channel.watch_output(false);
}

FrameChannel::Receiving::~Receiving() {
  if (!channel_) return;
  std::lock_guard hold(channel_->output_mutex_);
  channel_->receiver_reading_.store(false, std::memory_order_seq_cst);
  if (channel_->output_) channel_->watch_output(true);
  // Lines read and left for want of room are in no pipe to wake the reader.
  if (channel_->lines_left_) signal(channel_->wake_fd_.get());
  channel_->lines_left_ = false;
}

Result<bool> FrameChannel::write_request(int fd, std::string_view bytes,
                                         std::chrono::steady_clock::time_point deadline) {
  Receiving receiving(*this);
  // Held throughout, waits included, so that nothing is read behind this
  // writer's back: the reader thread finds it taken and sleeps.
  std::lock_guard hold(output_mutex_);
  // Takes what the output holds now and drops it with what was queued; false
  // once the output has nothing more to say.
  const auto drop_what_was_said = [this] {
    OutputSource::Step step = OutputSource::Step::ended;
    do {
      drop_stale_frames();
      step = output_ ? output_->advance(*this) : OutputSource::Step::ended;
    } while (step == OutputSource::Step::full);
    drop_stale_frames();
    lines_left_ = false;
    return step != OutputSource::Step::ended;
  };
  const int output = output_fd_.load(std::memory_order_acquire);
  bool output_open = drop_what_was_said();
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(os_error_text(errno));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // An output that ended is not watched: it would be ready for ever.
    pollfd watched[2] = {{fd, POLLOUT, 0}, {output_open ? output : -1, POLLIN, 0}};
    const int limit = static_cast<int>(std::min<long long>(left.count(), std::numeric_limits<int>::max()));
    // Ready or not, the next write says what became of the pipe.
    if (::poll(watched, 2, limit) < 0 && errno != EINTR) return fail(os_error_text(errno));
    if (watched[1].revents != 0) output_open = drop_what_was_said();
  }
  // Read before the last byte went out, so it cannot be the reply.
  drop_stale_frames();
  return true;
}

void FrameChannel::read_until_ready(std::chrono::steady_clock::time_point deadline) {
  Receiving receiving(*this);
  // The output is read only once it has said it has something, as a pipe
  // reader's read would wait: looking first costs as much as a read that
  // finds nothing.
  bool readable = false;
  for (;;) {
    if (ready()) return;
    {
      // The reader thread never waits while it holds the output, so this wait is short.
      std::lock_guard hold(output_mutex_);
      if (!output_) return;
      const auto step = readable ? output_->advance(*this) : output_->queue_read(*this);
      lines_left_ = step == OutputSource::Step::full;
    }
    if (ready()) return;
    const int fd = output_fd_.load(std::memory_order_acquire);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (fd < 0 || left.count() <= 0) return;
    // Said before looking, so that an item pushed after the look wakes the sleep.
    receiver_asleep_.store(true, std::memory_order_seq_cst);
    if (ready()) {
      receiver_asleep_.store(false, std::memory_order_relaxed);
      return;
    }
    pollfd watched[2] = {{fd, POLLIN, 0}, {receiver_fd_.get(), POLLIN, 0}};
    const int limit = static_cast<int>(std::min<long long>(left.count(), std::numeric_limits<int>::max()));
    const int woken = ::poll(watched, 2, limit);
    receiver_asleep_.store(false, std::memory_order_relaxed);
    readable = woken > 0 && watched[0].revents != 0;
    if (woken > 0 && watched[1].revents != 0) {
      uint64_t count;
      (void)::read(receiver_fd_.get(), &count, sizeof count);
    }
    // A failed wait leaves the rest to `receive`, which the reader thread feeds.
    if (woken < 0 && errno != EINTR) return;
  }
}

FrameChannel::Outcome FrameChannel::receive(std::chrono::steady_clock::time_point deadline, ChannelItem& item) {
  std::unique_lock hold(mutex_);
  ready_.wait_until(hold, deadline, [this] { return !items_.empty() || closed_.load(std::memory_order_relaxed); });
  if (!items_.empty()) {
    item = std::move(items_.front());
    items_.pop_front();
    queued_bytes_ -= cost_of(item);
    taken_.fetch_add(1, std::memory_order_relaxed);
    if (holding_back_) room_.notify_all();
    return Outcome::item;
  }
  return closed_.load(std::memory_order_relaxed) ? Outcome::closed : Outcome::timed_out;
}

void FrameChannel::drop_stale_frames() {
  std::lock_guard hold(mutex_);
  const size_t dropped =
      std::erase_if(items_, [](const ChannelItem& item) { return item.kind == ChannelItem::Kind::frame; });
  taken_.fetch_add(dropped, std::memory_order_relaxed);
  queued_bytes_ = 0;
  for (const auto& item : items_) queued_bytes_ += cost_of(item);
  room_.notify_all();
}

void FrameChannel::drop_receiver() {
  {
    std::lock_guard hold(mutex_);
    dropped_ = true;
    taken_.fetch_add(items_.size(), std::memory_order_relaxed);
    items_.clear();
    queued_bytes_ = 0;
  }
  room_.notify_all();
  signal(wake_fd_.get());
}

void FrameChannel::signal(int fd) {
  const uint64_t one = 1;
  ssize_t written;
  do {
    written = ::write(fd, &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

size_t FrameChannel::queued_bytes() const {
  std::lock_guard hold(mutex_);
  return queued_bytes_;
}

bool FrameChannel::holding_back() const {
  std::lock_guard hold(mutex_);
  return holding_back_;
}

}  // namespace quorvel
