#include "support/process_status.h"

#include <fstream>
#include <string>

namespace quorvel::testing {

long process_status_value(std::string_view key) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(status, line);) {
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

}  // namespace quorvel::testing
