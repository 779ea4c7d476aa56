#pragma once

// Scratch directories and the machine's node, for tests of any floor.

#include <filesystem>

namespace quorvel::testing {

// A fresh directory under the system's temporary directory, removed when dropped.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The machine's node (first "node" on PATH), resolved to an absolute path.
std::filesystem::path machine_node();

}  // namespace quorvel::testing
