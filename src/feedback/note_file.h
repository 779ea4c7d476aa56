#pragma once

// The note files: `<id>.json` in the note directory, replaced through
// `<id>.tmp` so that a crash or a power cut leaves the old note or the new one.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "feedback/note.h"
#include "feedback/note_rules.h"
#include "feedback/quick_note_reader.h"
#include "platform/result.h"

namespace quorvel {

std::filesystem::path note_file_path(const std::filesystem::path& dir, std::string_view id);

// Creates the directory and its missing parents (0777 before the umask).
Status create_note_dir(const std::filesystem::path& dir);

// The largest note file the program writes: a note that passes the checks at
// their limits, every character of its texts in JSON's longest escape
// ("\u001f"), its images' base64 needing none, with room for the rest of the
// layout (the keys, quotes, indents, line breaks, id, time and status, well
// under a kilobyte). A larger `<id>.tmp` is none of the program's making.
inline constexpr size_t kLongestJsonEscapeBytes = 6;
inline constexpr size_t kNoteFileLayoutBytes = 4096;
inline constexpr size_t kLargestNoteFileBytes =
    kMaxAttachments * (kLongestImagePrefixBytes + 1 + kMaxPayloadBytes + kMaxNameBytes * kLongestJsonEscapeBytes) +
    (kMaxDescriptionChars + kMaxTitleChars + kMaxPageBytes + kMaxWorkspaceBytes) * kLongestJsonEscapeBytes +
    kNoteFileLayoutBytes;

// Reads and parses one note file; a reader given is kept for the next file.
// A file larger than `max_bytes` is refused unread.
Result<SavedNote> read_note_file(const std::filesystem::path& path,
                                 size_t max_bytes = std::numeric_limits<size_t>::max());
Result<SavedNote> read_note_file(const std::filesystem::path& path, QuickNoteReader& quick,
                                 size_t max_bytes = std::numeric_limits<size_t>::max());

// Renders the record and puts it in place: written to `<id>.tmp`, flushed to
// the disk, renamed over `<id>.json`, and the directory flushed where it can
// be; a failure after the rename is no failure of the write.
Status write_note_file(const std::filesystem::path& path, const SavedNote& saved);

}  // namespace quorvel
