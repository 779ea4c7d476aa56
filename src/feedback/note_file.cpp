#include "feedback/note_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace quorvel {

std::filesystem::path note_file_path(const std::filesystem::path& dir, std::string_view id) {
  return dir / (std::string(id) + ".json");
}

Status create_note_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail(os_error_text(error));
  return {};
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  // Anything may have been put in the note folder: a link is not followed out
  // of it, and a pipe is not waited on (while the note lock is held), only
  // refused like any other entry that cannot be read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFile));
  std::string text;
  if (info.st_size > 0) text.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

Result<SavedNote> read_note_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return fail(text.error());
  return parse_saved_note(*text);
}

Status write_note_file(const std::filesystem::path& path, const SavedNote& saved) {
  auto text = saved_note_to_pretty_json(saved);
  if (!text) return fail(text.error());
  auto temporary = path;
  temporary.replace_extension("tmp");
  // A leftover is removed and the file made anew, never opened as found: a
  // link planted there would have the note written through it.
  auto fd = create_fresh_file(temporary);
  if (!fd) return fail(fd.error());
  return replace_through(std::move(*fd), temporary, path, *text);
}

}  // namespace quorvel
