#include "platform/private_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// 0 when `path` is a directory, otherwise the errno that says why not.
int directory_state(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

Status create_private_dir(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path at = dir; !at.empty();) {
    const int state = directory_state(at);
    if (state == 0) break;
    if (state != ENOENT) return fail(os_error_text(state));
    missing.push_back(at);
    fs::path parent = at.parent_path();
    if (parent == at) break;
    at = std::move(parent);
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    // Another process may make it at the same time; what counts is that it is a directory.
    if (::mkdir(at->c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  if (const int state = directory_state(dir); state != 0) return fail(os_error_text(state));
  return {};
}

}  // namespace quorvel
