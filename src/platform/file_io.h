#pragma once

// File descriptors and file contents: whole-file reads and writes, and the
// replacement of a file through a temporary beside it, with the system's
// error texts.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace quorvel {

// Owns a file descriptor; closes it when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset();
  // Closes now, so that a failing close is seen (written data may only fail there).
  Status close();

 private:
  int fd_ = -1;
};

// Writes all of `content`, going on after short writes and interruptions.
Status write_all(int fd, std::string_view content);

// Makes reads and writes on `fd` return at once instead of waiting.
Status set_nonblocking(int fd);

// Refusal of an entry that is neither a file nor a directory.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// The whole file, or the errno of the failure (callers tell "missing" apart).
std::expected<std::string, int> read_whole_file_errno(const std::filesystem::path& path);
// The whole file, or "... (os error N)".
Result<std::string> read_whole_file(const std::filesystem::path& path);

// How read_regular_file reads.
struct RegularFileRead {
  // A larger file is refused; nothing past `max_bytes` + 1 is read, whatever
  // size the file reports (it may grow, and some report none).
  size_t max_bytes = std::numeric_limits<size_t>::max();
  // Zeroed bytes past the text's end (within its capacity), for readers that
  // look a little ahead.
  size_t spare = 0;
  // Whether a link at the path is followed; otherwise it is refused (ELOOP).
  bool follow_links = false;
};
// The whole file if it is a regular one, read without waiting on it: a pipe
// is not waited on for a writer. Otherwise the errno of the failure, as the
// kernel answers a whole-file read of its own: EISDIR for a directory, EINVAL
// for whatever else is not a regular file (a pipe, a device, a socket), EFBIG
// for a file larger than `max_bytes`.
std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, const RegularFileRead& how = {});
// Creates (with `create_mode`, reduced by the umask) or truncates, then writes everything.
Status write_whole_file(const std::filesystem::path& path, std::string_view content, mode_t create_mode = 0666);

// Creates `path` anew for writing: whatever stands there is removed first and
// the file is made exclusively without following a link, so that nothing
// planted at that name has the content written through it. A directory there
// is refused.
Result<UniqueFd> create_fresh_file(const std::filesystem::path& path, mode_t create_mode = 0666);

// The permission bits replace_file gives the file it puts in place.
struct FileMode {
  // `bits` exactly, whatever the umask and whatever the old file had.
  static FileMode exactly(mode_t bits) { return {bits, true}; }
  // Those of the regular file replaced; for a new file `bits` reduced by the
  // umask, as a file created there would get.
  static FileMode kept_or_new(mode_t bits = 0666) { return {bits, false}; }
  mode_t bits;
  bool exact;
};

// A new file beside `target` under a name of its own, made exclusively and
// without following a link, to be renamed over `target`.
struct TemporaryFile {
  UniqueFd fd;
  std::filesystem::path path;
};
Result<TemporaryFile> create_temporary_beside(const std::filesystem::path& target, mode_t create_mode);

// Puts a regular file holding `content` in place of `target`, through a
// temporary beside it (see replace_through), its mode set on the descriptor.
// Nothing is written through a link planted at `target` or beside it: a link
// at `target` is itself replaced. A directory there is refused.
Status replace_file(const std::filesystem::path& target, std::string_view content,
                    FileMode mode = FileMode::kept_or_new());

// Puts `content` in place of `target` through `temporary`, a file just created
// beside it and open as `fd`: the content is written and flushed to the disk,
// the file closed and renamed over `target`, and the directory flushed where
// it can be. A crash or a power cut leaves the old file or the new one. Up to
// the rename a failure removes the temporary; after it, nothing is a failure:
// the file has been replaced.
Status replace_through(UniqueFd fd, const std::filesystem::path& temporary, const std::filesystem::path& target,
                       std::string_view content);

}  // namespace quorvel
