#pragma once

// The operations on the note directory behind the feedback_note command.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "feedback/note.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr size_t kListedNotesLimit = 200;

// Validates and stores a new note. A repeated save of the same content
// returns the stored record (with its current status) and writes nothing.
Result<SavedNote> save_feedback_note(const std::filesystem::path& dir, Note note);

// Every note file of the directory, newest first (ties in listing order),
// at most kListedNotesLimit of them. One unreadable note fails the whole list.
Result<std::vector<SavedNote>> list_saved_notes(const std::filesystem::path& dir);

// Rewrites the note's status; `id` and `status` are already checked.
Result<SavedNote> change_note_status(const std::filesystem::path& dir, const std::string& id,
                                     const std::string& status);

}  // namespace quorvel
