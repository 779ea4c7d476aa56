// A program that starts a child under a system call filter such as some
// containers and sandboxes set, or as an old kernel behaves; the tests of
// child processes run it as their own process.
//   filtered_spawn <close_range> <getdents64>
// Each argument is "allow" or the errno that the filter answers the call with
// ("ENOSYS", "EPERM", "EACCES", "EINVAL"). Under the filter, with a descriptor limit of 256, it
// opens descriptors without close-on-exec: the lowest free one, 200 and 255.
// Then it starts itself as `filtered_spawn report`, which writes each
// descriptor above 2 that it has open on a line, then "done". The child's
// output follows on standard output, then how the child ended or why it did
// not start. Exit status 77: this system lets no filter be set.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/child_process.h"

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif

constexpr int kDescriptorLimit = 256;

// Exits without the sanitizers' checks at exit: the leak checker lists
// threads with getdents64, which the filter may refuse.
[[noreturn]] void leave(int status) {
  std::fflush(stdout);
  ::_exit(status);
}

[[noreturn]] void report() {
  for (int fd = 3; fd < kDescriptorLimit; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) std::printf("%d\n", fd);
  }
  std::printf("done\n");
  leave(0);
}

unsigned answer(const std::string& name) {
  if (name == "ENOSYS") return SECCOMP_RET_ERRNO | ENOSYS;
  if (name == "EPERM") return SECCOMP_RET_ERRNO | EPERM;
  if (name == "EACCES") return SECCOMP_RET_ERRNO | EACCES;
  if (name == "EINVAL") return SECCOMP_RET_ERRNO | EINVAL;
  return SECCOMP_RET_ALLOW;
}

bool install_filter(unsigned close_range_answer, unsigned getdents64_answer) {
#if defined(__x86_64__) || defined(__aarch64__)
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, close_range_answer),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getdents64, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, getdents64_answer),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
  (void)close_range_answer;
  (void)getdents64_answer;
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc == 2 && std::strcmp(argv[1], "report") == 0) report();
  if (argc != 3) return 2;
  // Before any thread starts: threads started later inherit the filter.
  if (!install_filter(answer(argv[1]), answer(argv[2]))) leave(77);

  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < static_cast<rlim_t>(kDescriptorLimit)) leave(3);
  limit.rlim_cur = kDescriptorLimit;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) leave(3);
  const int lowest = ::open("/dev/null", O_RDONLY);
  if (lowest < 0 || ::dup2(lowest, 200) != 200 || ::dup2(lowest, kDescriptorLimit - 1) < 0) leave(3);

  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) leave(3);
  self[length] = '\0';
  ChildSpec spec;
  spec.program = self;
  spec.args = {"report"};
  spec.stdout_mode = ChildStdio::pipe;
  auto child = spawn_child(spec);
  if (!child) {
    std::printf("not started: %s\n", child.error().c_str());
    leave(1);
  }
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(child->stdout_pipe().get(), buffer, sizeof buffer)) > 0) {
    std::fwrite(buffer, 1, static_cast<size_t>(got), stdout);
  }
  auto status = child->wait();
  if (!status) {
    std::printf("not waited for: %s\n", status.error().c_str());
    leave(1);
  }
  std::printf("%s\n", exit_status_text(*status).c_str());
  leave(0);
}
