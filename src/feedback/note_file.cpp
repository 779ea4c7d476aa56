#include "feedback/note_file.h"

#include "feedback/note_json.h"
#include "feedback/quick_note_reader.h"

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

namespace {

// The whole file's bytes, read straight into a string of the file's size.
Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  // Anything may have been put in the note folder: a link is not followed out
  // of it, and a pipe is not waited on (while the note lock is held), only
  // refused like any other entry that cannot be read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFile));
  // One byte more than the size, so that the end is seen in the same read;
  // a file that grows meanwhile is still read to its end. The spare room past
  // the end lets the quick reader read the text where it lies.
  std::string text(static_cast<size_t>(info.st_size) + 1 + QuickNoteReader::kPadding, '\0');
  size_t length = 0;
  for (;;) {
    if (length + QuickNoteReader::kPadding >= text.size()) text.resize(text.size() * 2);
    const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - QuickNoteReader::kPadding - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (got == 0) break;
    length += static_cast<size_t>(got);
  }
  text.resize(length);
  return text;
}

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail(std::string(kNotUtf8));
  return text;
}

Result<SavedNote> read_note_file(const std::filesystem::path& path) {
  QuickNoteReader quick;
  return read_note_file(path, quick);
}

Result<SavedNote> read_note_file(const std::filesystem::path& path, QuickNoteReader& quick) {
  auto text = read_file_bytes(path);
  if (!text) return fail(text.error());
  // The readers accept only well-formed UTF-8, so a note that parses needs no
  // second pass over its bytes; a file that fails is refused as not UTF-8
  // where that is its fault, as a read of text would have refused it.
  auto saved = quick.parse(*text);
  if (!saved && !is_valid_utf8(*text)) return fail(std::string(kNotUtf8));
  return saved;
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
