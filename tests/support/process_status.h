#pragma once

// What the kernel says of this process in /proc/self/status, for tests and
// benchmarks that bound threads or memory, and of the children it waits for.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::testing {

// The number behind `key` ("Threads", "VmHWM", "VmRSS"), as written; -1 when absent.
long process_status_value(std::string_view key);

// The threads of this process.
size_t process_threads();

// A memory field ("VmHWM", "VmRSS") in bytes; 0 when absent.
size_t process_status_bytes(std::string_view field);

// The exit status of child `pid` (128 + the signal when one ended it), once it
// has ended within `limit`; nothing while it still runs.
std::optional<int> child_exit_status(pid_t pid, std::chrono::milliseconds limit);

}  // namespace quorvel::testing
