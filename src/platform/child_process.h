#pragma once

// Child processes: start with an edited environment and chosen standard
// streams, ask without waiting whether one ended, SIGKILL, wait and reap.
// Standard error always goes to the null device. No descriptor of this
// program leaks into a child, and each child runs in a process group of its
// own, so a terminal's Ctrl-C reaches the program alone.
//
// No child outlives the program: each one gets SIGKILL from the kernel when
// the program dies, however it dies, and end_child_processes() ends the
// groups of those still running on the program's own ways out.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/result.h"

namespace quorvel {

enum class ChildStdio { null, pipe };

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program itself
  std::vector<std::string> env_remove;
  std::vector<std::pair<std::string, std::string>> env_set;
  ChildStdio stdin_mode = ChildStdio::null;
  ChildStdio stdout_mode = ChildStdio::null;
};

struct ExitStatus {
  std::optional<int> code;    // set when the child exited
  std::optional<int> signal;  // set when a signal ended it
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(pid_t pid, UniqueFd in, UniqueFd out) : pid_(pid), stdin_(std::move(in)), stdout_(std::move(out)) {}
  ChildProcess(ChildProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        reaped_(other.reaped_),
        status_(other.status_),
        stdin_(std::move(other.stdin_)),
        stdout_(std::move(other.stdout_)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child that was never waited for is killed and reaped here.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  UniqueFd& stdin_pipe() { return stdin_; }
  UniqueFd& stdout_pipe() { return stdout_; }

  // Empty while it runs. Once collected, the status is kept and returned again.
  Result<std::optional<ExitStatus>> try_wait();
  // SIGKILL to the child's process group and to the child, unless the status
  // was already collected.
  Status kill();
  Result<ExitStatus> wait();
  bool reaped() const { return reaped_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitStatus status_{};
  UniqueFd stdin_;
  UniqueFd stdout_;
};

// Fails once end_child_processes() has run.
Result<ChildProcess> spawn_child(const ChildSpec& spec);

// The program is about to end: SIGKILL to the process group of every child
// not yet collected, and no child starts from now on. Does not wait.
void end_child_processes();

// "exit status: 1", "signal: 9 (SIGKILL)" style text.
std::string exit_status_text(const ExitStatus& status);

}  // namespace quorvel
