/*
 * Reads numbered fields of /proc/self/status by the prefix "key:", and polls child processes
 * without blocking.
 */
#include "support/process_status.h"

#include <sys/wait.h>

#include <fstream>
#include <string>
#include <thread>

namespace quorvel::testing {

long process_status_value(std::string_view key) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(status, line);) {
    // std::stol skips the spaces and stops at " kB", so "VmRSS:   1234 kB" gives 1234.
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

size_t process_threads() {
  const long threads = process_status_value("Threads");
  return threads < 0 ? 0 : static_cast<size_t>(threads);
}

size_t process_status_bytes(std::string_view field) {
  const long kilobytes = process_status_value(field);
  return kilobytes < 0 ? 0 : static_cast<size_t>(kilobytes) * 1024;
}

std::optional<int> child_exit_status(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // A child ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The deadline is checked after a try, so a child that has already ended is reported even with
    // a zero limit.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quorvel::testing
