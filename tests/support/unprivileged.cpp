/*
 * run_unprivileged forks; when run as root, the child hands the owned tree to kNobody, drops its
 * group and then its user, and runs body, while the parent waits and returns the exit code.
 * UnprivilegedScratch chooses a directory that such a child can reach.
 */
#include "support/unprivileged.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quorvel::testing {

namespace fs = std::filesystem;

namespace {

// Whether a user with no claim on any folder on the way may pass through
// `dir` and every folder above it.
bool others_may_enter(const fs::path& dir) {
  std::error_code error;
  fs::path place = fs::canonical(dir, error);
  if (error) return false;
  for (;;) {
    struct stat info {};
    // A folder missing, unreadable by stat, or lacking S_IXOTH anywhere from dir up to the root
    // fails the check.
    if (::stat(place.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
    if (place == place.root_path()) return true;
    place = place.parent_path();
  }
}

fs::path make_dir_in(const fs::path& base) {
  std::string pattern = (base / "quorvel-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + base.string());
  return pattern;
}

}  // namespace

int run_unprivileged(const fs::path& owned, const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      // lchown changes links themselves rather than their targets.
      for (const auto& entry : fs::recursive_directory_iterator(owned)) {
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) ::_exit(77);
      }
      // setgid comes before setuid because, once the user is no longer root, the group can no
      // longer be changed.
      if (::chown(owned.c_str(), kNobody, kNobody) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(77);
      }
    }
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives 2, so callers see 0 pass, 1 fail, 2 crash and 77 skip.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

UnprivilegedScratch::UnprivilegedScratch() {
  const fs::path temp = fs::temp_directory_path();
  // Without root nobody else's rights are taken on, so any folder serves.
  if (::geteuid() != 0 || others_may_enter(temp)) {
    path_ = make_dir_in(temp);
    return;
  }
  // The link in the temporary directory takes the same name as the directory in /tmp.
  path_ = make_dir_in("/tmp");
  link_ = temp / path_.filename();
  fs::create_directory_symlink(path_, link_);
}

UnprivilegedScratch::~UnprivilegedScratch() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  // remove on the link deletes only the link; the directory went with remove_all above.
  if (!link_.empty()) fs::remove(link_, ignored);
}

}  // namespace quorvel::testing
