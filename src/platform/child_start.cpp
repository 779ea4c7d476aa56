#include "platform/child_start.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <linux/kcmp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The new process makes its system calls itself and hands the kernel its own
// struct sigaction and signal set, whose layouts differ from one architecture
// to the next (MIPS puts the flags first and has a 16-byte set, say). Only
// where both are known here may it be built.
#if !defined(__x86_64__) && !defined(__aarch64__)
#error "starting a child is written for x86-64 and AArch64 only: their system calls and signal layouts"
#endif

// glibc's own name for clone(). ThreadSanitizer intercepts clone() and takes
// every call for a fork: in a process that shares our memory it would reset
// the sanitizer's state of the whole program. It leaves __clone alone.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

namespace quorvel {
namespace {

// The new process shares this program's memory, thread-local storage
// included, with the spawner thread, which waits in clone meanwhile. So what
// runs there is not instrumented by the sanitizers, calls no library function
// (a sanitizer's interceptor would record descriptors and handlers in the
// shared memory as the program's; a first call through the PLT would run the
// dynamic linker) and writes no errno: it makes its system calls itself.
#define QUORVEL_CHILD_SIDE __attribute__((no_sanitize("address", "thread", "undefined")))

// A system call's result, or -errno.
QUORVEL_CHILD_SIDE inline long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
#if defined(__x86_64__)
  long result;
  register long r10 asm("r10") = d;
  asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  return x0;
#endif
}

// What the new process is given, and where it leaves the errno of a failed step.
struct Launch {
  const ChildLaunch& what;
  int error = 0;
};

template <typename T>
QUORVEL_CHILD_SIDE inline long arg(T* pointer) {
  return reinterpret_cast<long>(pointer);
}

[[noreturn]] QUORVEL_CHILD_SIDE void exit_child(Launch& launch, long failed) {
  launch.error = static_cast<int>(-failed);
  for (;;) sys(SYS_exit_group, 127);
}

// `fd` moved to 3 or above, out of the way of 0, 1 and 2, which the program
// may run without. Only one number more is taken, and only while it moves.
QUORVEL_CHILD_SIDE int lifted(Launch& launch, long fd) {
  if (fd < 0) exit_child(launch, fd);
  if (fd > 2) return static_cast<int>(fd);
  const long copy = sys(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) exit_child(launch, copy);
  sys(SYS_close, fd);
  return static_cast<int>(copy);
}

QUORVEL_CHILD_SIDE int fd_named(const char* name) {
  if (*name == '\0') return -1;
  long value = 0;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return -1;
    value = value * 10 + (*name - '0');
    if (value > INT_MAX) return -1;
  }
  return static_cast<int>(value);
}

// Closes what the kernel lists as open from `lowest` up. False when the list
// cannot be read to its end (no /proc, say).
QUORVEL_CHILD_SIDE bool close_listed(int lowest) {
  const long dir = sys(SYS_openat, AT_FDCWD, arg("/proc/self/fd"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(struct dirent64) char buffer[1024];
  for (;;) {
    const long got = sys(SYS_getdents64, dir, arg(buffer), sizeof buffer);
    if (got <= 0) {
      sys(SYS_close, dir);
      return got == 0;
    }
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      // The list goes by descriptor number, so closing as it goes skips none.
      const int fd = fd_named(entry->d_name);
      if (fd >= lowest && fd != dir) sys(SYS_close, fd);
    }
  }
}

// The last resort: every number below the descriptor limit. (A descriptor at
// or above it can only stay open if the limit was lowered after it was opened.)
QUORVEL_CHILD_SIDE void close_below_limit(int lowest) {
  struct {
    uint64_t current, maximum;
  } limit{};
  // The kernel's own ceiling when even the limit cannot be read.
  if (sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, arg(&limit)) != 0) limit.current = 1 << 20;
  const uint64_t end = limit.current < INT_MAX ? limit.current : INT_MAX;
  for (uint64_t fd = static_cast<uint64_t>(lowest); fd < end; ++fd) sys(SYS_close, static_cast<long>(fd));
}

// Closes every descriptor from `lowest` up.
QUORVEL_CHILD_SIDE void close_from(int lowest) {
  if (sys(SYS_close_range, lowest, ~0U, 0) == 0) return;
  // Kernels before 5.9 lack close_range, and container and sandbox filters
  // refuse it with an errno of their choosing (ENOSYS, EPERM, EACCES,
  // EINVAL...): the descriptors are closed one by one then.
  if (!close_listed(lowest)) close_below_limit(lowest);
}

// The kernel's struct sigaction on x86-64 and AArch64, not the C library's;
// zeroed, it means the default action, no flags and an empty mask.
struct KernelSigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  uint64_t mask;
};
constexpr long kKernelSigsetSize = sizeof(uint64_t);

QUORVEL_CHILD_SIDE long set_action(int signal, void* handler) {
  KernelSigaction action{};
  action.handler = handler;
  return sys(SYS_rt_sigaction, signal, arg(&action), 0, kKernelSigsetSize);
}

QUORVEL_CHILD_SIDE bool stops_the_job(int signal) { return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU; }

// The program's handlers would run here until the exec; SIGPIPE, which the
// program ignores, starts at its default. Other ignored signals stay so, as
// across any exec. 0 or -errno.
QUORVEL_CHILD_SIDE long default_handlers() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    KernelSigaction current{};
    if (const long failed = sys(SYS_rt_sigaction, signal, 0, arg(&current), kKernelSigsetSize)) return failed;
    const bool ignored = current.handler == reinterpret_cast<void*>(SIG_IGN);
    const bool handled = !ignored && current.handler != reinterpret_cast<void*>(SIG_DFL);
    // A Ctrl-Z (or a background read or write) sent to the program's group
    // before the setpgid is pending here, and the SIGCONT that follows goes to
    // the old group: delivered when the mask clears, it would stop this
    // process before its exec for good, and the spawner with it. Ignoring a
    // signal drops it even while blocked.
    if (stops_the_job(signal) && !ignored) {
      if (const long failed = set_action(signal, reinterpret_cast<void*>(SIG_IGN))) return failed;
    } else if (signal != SIGPIPE && !handled) {
      continue;
    }
    if (const long failed = set_action(signal, reinterpret_cast<void*>(SIG_DFL))) return failed;
  }
  const uint64_t none = 0;
  return sys(SYS_rt_sigprocmask, SIG_SETMASK, arg(&none), 0, kKernelSigsetSize);
}

// The new process, all signals blocked, up to the exec.
QUORVEL_CHILD_SIDE int become_program(void* argument) {
  Launch& launch = *static_cast<Launch*>(argument);
  const ChildLaunch& what = launch.what;
  long result;
  // A Ctrl-C in a terminal signals the whole foreground process group. In a
  // group of its own the child is not interrupted with the program; the
  // program alone decides when it ends (the bridge, say, after its shutdown line).
  if ((result = sys(SYS_setpgid, 0, 0)) < 0) exit_child(launch, result);
  if ((result = sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL)) < 0) exit_child(launch, result);
  // The program died before the line above took effect: nobody will send the signal.
  if (sys(SYS_getppid) != what.parent) exit_child(launch, 0);

  // One null device for every stream that needs it: a program near its
  // descriptor limit still starts with a single number free.
  const int null = lifted(launch, sys(SYS_openat, AT_FDCWD, arg("/dev/null"), O_RDWR | O_CLOEXEC));
  const int in = what.stdin_fd >= 0 ? lifted(launch, what.stdin_fd) : null;
  const int out = what.stdout_fd >= 0 ? lifted(launch, what.stdout_fd) : null;
  if ((result = sys(SYS_dup3, in, 0, 0)) < 0 || (result = sys(SYS_dup3, out, 1, 0)) < 0 ||
      (result = sys(SYS_dup3, null, 2, 0)) < 0) {
    exit_child(launch, result);
  }
  // Descriptors opened elsewhere without close-on-exec must not reach the child either.
  close_from(3);

  // With a handler of the program left in place, or a signal left blocked,
  // the program would start wrong: better not at all.
  if ((result = default_handlers()) < 0) exit_child(launch, result);
  result = sys(SYS_execve, arg(what.program), arg(what.argv), arg(what.envp));
  exit_child(launch, result);
}

// Room for the new process's calls up to the exec. The page below it stays
// unmapped, so that running over it faults instead of writing over the program.
class ChildStack {
 public:
  ChildStack() : guard_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {
    void* base = ::mmap(nullptr, guard_ + kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) {
      error_ = errno;
      return;
    }
    base_ = static_cast<char*>(base);
    if (::mprotect(base_ + guard_, kSize, PROT_READ | PROT_WRITE) != 0) error_ = errno;
  }
  ~ChildStack() {
    if (base_) ::munmap(base_, guard_ + kSize);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;

  int error() const { return error_; }
  void* top() const { return base_ + guard_ + kSize; }

 private:
  static constexpr size_t kSize = 64 * 1024;
  size_t guard_;
  char* base_ = nullptr;
  int error_ = 0;
};

}  // namespace

std::expected<pid_t, int> start_child(const ChildLaunch& what, StartWatch& watch) {
  ChildStack stack;
  if (stack.error() != 0) return std::unexpected(stack.error());
  Launch launch{what};
  sigset_t all, previous;
  sigfillset(&all);
  // Blocked until the new process has put the handlers back to their
  // defaults: no handler of the program may run there, on shared memory.
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  // The kernel resumes this thread once the new process has replaced its
  // memory with the program's, or has ended.
  // The kernel writes the new pid for the watch before the new process runs.
  static_assert(sizeof watch.pid_ == sizeof(pid_t) && std::atomic<pid_t>::is_always_lock_free);
  const pid_t pid = __clone(become_program, stack.top(), CLONE_VM | CLONE_VFORK | CLONE_PARENT_SETTID | SIGCHLD,
                            &launch, reinterpret_cast<pid_t*>(&watch.pid_));
  const int clone_error = errno;
  {
    std::lock_guard lock(watch.mutex_);
    watch.pid_.store(0);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return std::unexpected(clone_error);
  if (launch.error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(launch.error);
  }
  return pid;
}

namespace {

// Whether /proc shows `pid` stopped by a signal.
bool stopped(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // The state follows the name, which may itself hold ") ".
  const char* name_end = std::strrchr(text, ')');
  return name_end && name_end[1] == ' ' && name_end[2] == 'T';
}

// Whether `pid` still shares this program's memory, that is has not yet run
// its program. Where the kernel cannot compare, it is taken as not yet.
bool before_its_program(pid_t pid) {
  const long compared = ::syscall(SYS_kcmp, ::getpid(), pid, KCMP_VM, 0, 0);
  return compared <= 0;
}

}  // namespace

void StartWatch::continue_if_stopped() {
  std::lock_guard lock(mutex_);
  const pid_t pid = pid_.load();
  if (pid > 0 && stopped(pid) && before_its_program(pid)) ::kill(pid, SIGCONT);
}

}  // namespace quorvel
