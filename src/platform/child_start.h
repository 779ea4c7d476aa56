#pragma once

// Starting a program in a new process the way posix_spawn does: the new
// process shares this one's memory until it runs the program, so nothing is
// copied and no at-fork handler runs, however large and threaded the program
// is. Unlike posix_spawn, it also asks the kernel for the parent-death signal.

#include <sys/types.h>

#include <expected>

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
std::expected<pid_t, int> start_child(const ChildLaunch& launch);

}  // namespace quorvel
