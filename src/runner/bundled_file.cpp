/*
 * Checks with stat, which follows links, that a path names a regular file; otherwise fails with
 * the message.
 */
#include "runner/bundled_file.h"

#include <sys/stat.h>

namespace quorvel {

Status require_bundled_file(const std::filesystem::path& path, std::string_view message) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(std::string(message));
  return {};
}

}  // namespace quorvel
