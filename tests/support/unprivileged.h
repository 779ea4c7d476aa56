#pragma once

// Tests of file permissions for a suite that may run as root.

#include <filesystem>
#include <functional>

namespace quorvel::testing {

// Runs `body` in a child that is not privileged, so that file permissions
// apply; `owned` and everything under it is handed to that child's user first.
// The child's exit code is the body's verdict (77: cannot drop rights).
int run_unprivileged(const std::filesystem::path& owned, const std::function<bool()>& body);

// A fresh directory, removed when dropped, that the child of run_unprivileged
// can reach: in the temporary directory when every folder on its way lets
// others through, else in /tmp (a build tree in root's own home cannot be
// entered by anyone else). A link to it then waits in the temporary directory
// meanwhile, so that a test which leaves it behind is still seen there.
class UnprivilegedScratch {
 public:
  UnprivilegedScratch();
  ~UnprivilegedScratch();
  UnprivilegedScratch(const UnprivilegedScratch&) = delete;
  UnprivilegedScratch& operator=(const UnprivilegedScratch&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path link_;  // empty when the directory is in the temporary directory
};

}  // namespace quorvel::testing
