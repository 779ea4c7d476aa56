#pragma once

// What the kernel says of this process in /proc/self/status, for tests and
// benchmarks that bound threads or memory.

#include <cstddef>
#include <string_view>

namespace quorvel::testing {

// The number behind `key` ("Threads", "VmHWM", "VmRSS"), as written; -1 when absent.
long process_status_value(std::string_view key);

// The threads of this process.
size_t process_threads();

// A memory field ("VmHWM", "VmRSS") in bytes; 0 when absent.
size_t process_status_bytes(std::string_view field);

}  // namespace quorvel::testing
