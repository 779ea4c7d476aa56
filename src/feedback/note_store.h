#pragma once

// The operations on the note directory behind the feedback_note command.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "feedback/note.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr size_t kListedNotesLimit = 200;
// The note directory's name in the application data directory.
inline constexpr std::string_view kNoteDirName = "feedback";

// Validates and stores a new note. A repeated save of the same content
// returns the stored record (with its current status) and writes nothing.
Result<SavedNote> save_feedback_note(const std::filesystem::path& dir, Note note);

// Every note file of the directory, newest first (ties in listing order),
// at most kListedNotesLimit of them. One unreadable note fails the whole list.
// `abandoned`, asked before each file, ends the list with kNotesClosing.
Result<std::vector<SavedNote>> list_saved_notes(const std::filesystem::path& dir,
                                                const std::function<bool()>& abandoned = nullptr);

// What a program that ended in the middle of writing a note left in `dir`:
// an `<id>.tmp` holding a whole note file of that id had only its rename
// missing, and is written in place as `<id>.json` (a failed write loses it,
// as the ending did); every other file, link or pipe named `*.tmp` goes, and
// so does an `<id>.tmp` larger than any note file the program writes, unread.
// A directory of such a name is left. Answers what it could not tidy, one
// line each, naming the entry.
std::vector<std::string> finish_interrupted_note_writes(const std::filesystem::path& dir);

// Rewrites the note's status; `id` and `status` are already checked.
Result<SavedNote> change_note_status(const std::filesystem::path& dir, const std::string& id,
                                     const std::string& status);

}  // namespace quorvel
