#pragma once

// The note files: `<id>.json` in the note directory, replaced through
// `<id>.tmp` so that a crash or a power cut leaves the old note or the new one.

#include <filesystem>
#include <string>
#include <string_view>

#include "feedback/note.h"
#include "feedback/quick_note_reader.h"
#include "platform/result.h"

namespace quorvel {

std::filesystem::path note_file_path(const std::filesystem::path& dir, std::string_view id);

// Creates the directory and its missing parents (0777 before the umask).
Status create_note_dir(const std::filesystem::path& dir);

// Reads and parses one note file; a reader given is kept for the next file.
Result<SavedNote> read_note_file(const std::filesystem::path& path);
Result<SavedNote> read_note_file(const std::filesystem::path& path, QuickNoteReader& quick);

// Renders the record and puts it in place: written to `<id>.tmp`, flushed to
// the disk, renamed over `<id>.json`, and the directory flushed where it can
// be; a failure after the rename is no failure of the write.
Status write_note_file(const std::filesystem::path& path, const SavedNote& saved);

}  // namespace quorvel
