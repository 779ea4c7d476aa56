// Start and reap of /bin/true the way the program starts its children: one
// start at a time, each a job of its own on the runtime's blocking pool,
// handed over from outside the pool and waited for there. spawn_child against
// posix_spawn, both as such jobs, the two sides taking turns; first in the
// process as it starts and then in the process holding a large block of
// touched memory, whose page tables a fork would copy.
//   bench_child_start [rounds] [MiB held]     (defaults: 50 rounds, 1024 MiB)

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "platform/child_process.h"
#include "platform/task_runtime.h"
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

// Seconds from handing `start_and_reap` to the pool until it is done there.
double as_a_job(TaskRuntime& runtime, const std::function<void()>& start_and_reap) {
  return seconds_of([&] {
    std::promise<void> done;
    auto ended = done.get_future();
    if (auto handed = runtime.spawn_blocking([&] {
          start_and_reap();
          done.set_value();
        });
        !handed) {
      stop("spawn_blocking: " + handed.error());
    }
    ended.wait();
  });
}

void with_spawn_child() {
  ChildSpec spec;
  spec.program = kProgram;
  auto child = spawn_child(spec);
  if (!child) stop("spawn_child: " + child.error());
  auto status = child->wait();
  if (!status || status->code != 0) stop("spawn_child: the child failed");
}

void with_posix_spawn() {
  char* argv[] = {const_cast<char*>(kProgram), nullptr};
  pid_t pid;
  if (const int error = ::posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ)) {
    stop(std::string("posix_spawn: ") + std::strerror(error));
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    stop("posix_spawn: the child failed");
  }
}

void compare(TaskRuntime& runtime, size_t rounds, const std::string& measure) {
  const auto a = [&] { return as_a_job(runtime, with_spawn_child); };
  const auto b = [&] { return as_a_job(runtime, with_posix_spawn); };
  a();
  b();
  print_comparison(measure, "A spawn_child", "B posix_spawn", take_turns(rounds, a, b));
}

}  // namespace

int main(int argc, char** argv) {
  const size_t rounds = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
  auto runtime = std::make_shared<TaskRuntime>();
  compare(*runtime, rounds, "start and reap " + std::string(kProgram) + ", one job per start, process as started");

  const size_t bytes = mib << 20;
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) stop("cannot map " + std::to_string(mib) + " MiB");
  std::memset(block, 1, bytes);
  compare(*runtime, rounds,
          "start and reap " + std::string(kProgram) + ", one job per start, holding " + std::to_string(mib) +
              " MiB touched");
  ::munmap(block, bytes);
}
