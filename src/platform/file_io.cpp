#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/os_error.h"

namespace quorvel {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status UniqueFd::close() {
  if (::close(release()) != 0) return fail(os_error_text(errno));
  return {};
}

Status set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(os_error_text(errno));
  return {};
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

namespace {

// Reads `fd` to its end into a string of the size the file had when asked, and
// one byte more, so that the end is seen in the same read; a file that grows
// meanwhile is still read to its end, up to one byte past `max_bytes`. 0, or
// the errno of the failure (EFBIG past `max_bytes`).
int read_to_end(int fd, std::string& text, size_t spare, size_t max_bytes = std::numeric_limits<size_t>::max()) {
  struct stat info {};
  const size_t size = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
  const size_t limit = max_bytes == std::numeric_limits<size_t>::max() ? max_bytes : max_bytes + 1;
  text.assign(std::min(size, max_bytes) + 1 + spare, '\0');
  size_t length = 0;
  for (;;) {
    if (length + spare >= text.size()) text.resize(text.size() * 2);
    const size_t room = std::min(text.size() - spare - length, limit - length);
    const ssize_t got = ::read(fd, text.data() + length, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    length += static_cast<size_t>(got);
    if (length > max_bytes) return EFBIG;
  }
  text.resize(length);
  return 0;
}

}  // namespace

std::expected<std::string, int> read_whole_file_errno(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  std::string content;
  if (const int error = read_to_end(fd.get(), content, 0)) return std::unexpected(error);
  return content;
}

std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, const RegularFileRead& how) {
  // Not blocking: opening a pipe would otherwise wait for a writer, for ever.
  const int follow = how.follow_links ? 0 : O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow));
  if (!fd) return std::unexpected(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  // A file that says it is larger is refused unread (a sparse one costs no
  // disk, only the memory a read would take).
  if (static_cast<uintmax_t>(info.st_size) > how.max_bytes) return std::unexpected(EFBIG);
  std::string text;
  if (const int error = read_to_end(fd.get(), text, how.spare, how.max_bytes)) return std::unexpected(error);
  return text;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  auto content = read_whole_file_errno(path);
  if (!content) return fail(os_error_text(content.error()));
  return std::move(*content);
}

Status write_whole_file(const std::filesystem::path& path, std::string_view content, mode_t create_mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, create_mode));
  if (!fd) return fail(os_error_text(errno));
  if (auto written = write_all(fd.get(), content); !written) return written;
  return fd.close();
}

Result<UniqueFd> create_fresh_file(const std::filesystem::path& path, mode_t create_mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
  if (!fd) return fail(os_error_text(errno));
  return fd;
}

namespace {

// The rename has replaced the file by now, so nothing here may turn the change
// into a reported failure: a directory that can be written but not opened for
// reading, or a file system that cannot flush directories, only costs the
// durability of the rename, and a crash then leaves the old file or the new.
void sync_directory(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

}  // namespace

Status replace_through(UniqueFd fd, const std::filesystem::path& temporary, const std::filesystem::path& target,
                       std::string_view content) {
  auto moved = [&]() -> Status {
    if (auto written = write_all(fd.get(), content); !written) return written;
    // Without this a power cut after the rename can leave an empty or torn file.
    if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
    if (auto closed = fd.close(); !closed) return closed;
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
    return {};
  }();
  if (!moved) {
    fd.reset();
    (void)::unlink(temporary.c_str());
    return moved;
  }
  sync_directory(target.parent_path());
  return {};
}

Result<TemporaryFile> create_temporary_beside(const std::filesystem::path& target, mode_t create_mode) {
  // Two writers of one file each get their own name, so that neither renames
  // the other's half-written temporary into place.
  for (int attempt = 0; attempt < 64; ++attempt) {
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random));
    auto path = target.parent_path() / std::string(".").append(target.filename().string()).append(suffix);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
    if (fd) return TemporaryFile{std::move(fd), std::move(path)};
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
  return fail(os_error_text(EEXIST));
}

Status replace_file(const std::filesystem::path& target, std::string_view content, FileMode mode) {
  auto temporary = create_temporary_beside(target, mode.exact ? 0600 : mode.bits);
  if (!temporary) return fail(temporary.error());
  std::optional<mode_t> bits;
  if (mode.exact) {
    bits = mode.bits;
  } else if (struct stat info{}; ::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    bits = info.st_mode & 0777;
  }
  if (bits && ::fchmod(temporary->fd.get(), *bits) != 0) {
    const int error = errno;
    temporary->fd.reset();
    (void)::unlink(temporary->path.c_str());
    return fail(os_error_text(error));
  }
  return replace_through(std::move(temporary->fd), temporary->path, target, content);
}

}  // namespace quorvel
