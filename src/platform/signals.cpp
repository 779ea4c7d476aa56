#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/os_error.h"

namespace quorvel {
namespace {

// One pipe for the life of the process: a handler running on another thread
// while the catcher goes away must never write into a descriptor that has
// been closed and reused.
struct ExitPipe {
  int read_end = -1;
  int write_end = -1;
};
std::atomic<int> exit_pipe_write{-1};

Result<ExitPipe> exit_pipe() {
  static std::mutex mutex;
  static ExitPipe pipe;
  std::lock_guard lock(mutex);
  if (pipe.read_end < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(os_error_text(errno));
    pipe = {fds[0], fds[1]};
  }
  return pipe;
}

void note_exit_signal(int) {
  const int saved = errno;
  const int fd = exit_pipe_write.load(std::memory_order_relaxed);
  // Non-blocking: a full pipe already says enough.
  if (fd >= 0) [[maybe_unused]] const auto ignored = ::write(fd, "x", 1);
  errno = saved;
}

bool drain(int fd) {
  bool any = false;
  char buffer[64];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      any = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

Result<ExitSignals> ExitSignals::catch_them() {
  auto pipe = exit_pipe();
  if (!pipe) return fail(pipe.error());
  // What arrived under an earlier catcher is no request to this one.
  (void)drain(pipe->read_end);
  exit_pipe_write.store(pipe->write_end, std::memory_order_relaxed);
  ExitSignals signals;
  signals.active_ = true;
  for (size_t i = 0; i < kExitSignals.size(); ++i) {
    const int signal = kExitSignals[i];
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) return fail(os_error_text(errno));
    if (signal == SIGHUP && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = note_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal, &action, &signals.previous_[i]) != 0) return fail(os_error_text(errno));
    signals.caught_[i] = true;
  }
  return signals;
}

ExitSignals::ExitSignals(ExitSignals&& other) noexcept
    : active_(std::exchange(other.active_, false)), previous_(other.previous_), caught_(other.caught_) {}

ExitSignals::~ExitSignals() {
  if (!active_) return;
  for (size_t i = 0; i < kExitSignals.size(); ++i) {
    if (caught_[i]) ::sigaction(kExitSignals[i], &previous_[i], nullptr);
  }
}

int ExitSignals::fd() const {
  auto pipe = exit_pipe();
  return pipe ? pipe->read_end : -1;
}

bool ExitSignals::take() const { return drain(fd()); }

}  // namespace quorvel
