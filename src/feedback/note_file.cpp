#include "feedback/note_file.h"

#include <cerrno>

#include "feedback/note_json.h"
#include "feedback/quick_note_reader.h"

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

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace

Result<SavedNote> read_note_file(const std::filesystem::path& path, size_t max_bytes) {
  QuickNoteReader quick;
  return read_note_file(path, quick, max_bytes);
}

Result<SavedNote> read_note_file(const std::filesystem::path& path, QuickNoteReader& quick, size_t max_bytes) {
  // Anything may have been put in the note folder: a link is not followed out
  // of it, and a pipe is not waited on (while the note lock is held), only
  // refused like any other entry that cannot be read. The spare room past the
  // end lets the quick reader read the text where it lies.
  auto text = read_regular_file(path, {.max_bytes = max_bytes, .spare = QuickNoteReader::kPadding});
  if (!text) return fail(text.error() == EINVAL ? std::string(kNotRegularFile) : os_error_text(text.error()));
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
