// Start and reap of /bin/true: spawn_child against posix_spawn, the two sides
// taking turns, first in the process as it starts and then in the process
// holding a large block of touched memory, whose page tables a fork would copy.
//   bench_child_start [rounds] [MiB held]     (defaults: 50 rounds, 1024 MiB)

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/child_process.h"
#include "side_by_side.h"

extern char** environ;

namespace {

using namespace quorvel;
using namespace quorvel::bench;

constexpr const char* kProgram = "/bin/true";

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

double with_spawn_child() {
  ChildSpec spec;
  spec.program = kProgram;
  return seconds_of([&] {
    auto child = spawn_child(spec);
    if (!child) stop("spawn_child: " + child.error());
    auto status = child->wait();
    if (!status || status->code != 0) stop("spawn_child: the child failed");
  });
}

double with_posix_spawn() {
  char* argv[] = {const_cast<char*>(kProgram), nullptr};
  return seconds_of([&] {
    pid_t pid;
    if (const int error = ::posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ)) {
      stop(std::string("posix_spawn: ") + std::strerror(error));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      stop("posix_spawn: the child failed");
    }
  });
}

void compare(size_t rounds, const std::string& measure) {
  with_spawn_child();
  with_posix_spawn();
  print_comparison(measure, "A spawn_child", "B posix_spawn", take_turns(rounds, with_spawn_child, with_posix_spawn));
}

}  // namespace

int main(int argc, char** argv) {
  const size_t rounds = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
  compare(rounds, "start and reap " + std::string(kProgram) + ", process as started");

  const size_t bytes = mib << 20;
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) stop("cannot map " + std::to_string(mib) + " MiB");
  std::memset(block, 1, bytes);
  compare(rounds, "start and reap " + std::string(kProgram) + ", holding " + std::to_string(mib) + " MiB touched");
  ::munmap(block, bytes);
}
