/*
 * TempDir makes a uniquely named directory with mkdtemp and removes it recursively when destroyed,
 * ignoring errors; machine_node searches PATH for node.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace quorvel::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quorvel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path machine_node() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / "node";
    // canonical resolves links, so runner/node points at the real binary.
    if (::access(candidate.c_str(), X_OK) == 0) return fs::canonical(candidate);
  }
  throw std::runtime_error("node is not on PATH");
}

}  // namespace quorvel::testing
