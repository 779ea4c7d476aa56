#pragma once

// Starting a program in a new process the way posix_spawn does: the new
// process shares this one's memory until it runs the program, so nothing is
// copied and no at-fork handler runs, however large and threaded the program
// is. Unlike posix_spawn, it also asks the kernel for the parent-death signal.

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <mutex>

namespace quorvel {

// Everything the new process needs, prepared beforehand: until it runs the
// program it may only make system calls.
struct ChildLaunch {
  const char* program;
  char* const* argv;
  char* const* envp;
  int stdin_fd;   // -1: the null device
  int stdout_fd;  // -1: the null device
  pid_t parent;   // getpid() of this program
};

// Returns once the new process runs the program (its own process group,
// SIGKILL when the calling thread ends, standard error on the null device, no
// other descriptor of this program, no handler of this program, no signal
// blocked) or has failed to: then it has been reaped and the errno of the
// failed step is returned.
std::expected<pid_t, int> start_child(const ChildLaunch& launch, class StartWatch& watch);

// A start seen from another thread than the one making it. A stop signal can
// reach the new process before it has its own group, and stop it once it is
// in that group, where the SIGCONT sent to the program's group misses it:
// the start would wait for good. Whoever waits for the start calls
// continue_if_stopped() every few milliseconds meanwhile.
class StartWatch {
 public:
  // SIGCONT to the new process if it is stopped before running the program.
  void continue_if_stopped();

 private:
  friend std::expected<pid_t, int> start_child(const ChildLaunch&, StartWatch&);
  // Held while the pid is looked at and signalled; the start clears the pid
  // under it before it may reap the process, so a pid signalled is still ours.
  std::mutex mutex_;
  // Written by the kernel as it makes the new process; 0 outside a start.
  std::atomic<pid_t> pid_{0};
};

}  // namespace quorvel
