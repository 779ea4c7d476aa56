#pragma once

// The notes' JSON forms: the page's `note` argument, the note file's text and
// the object the command answers with.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "feedback/note.h"
#include "platform/command.h"

namespace quorvel {

// Field positions in declared order; a key outside the list is an
// "unknown field" error naming the keys that are allowed.
Result<size_t> note_field_from_key(std::string_view key);
Result<size_t> attachment_field_from_key(std::string_view key);

// Reads the `note` argument: an object with exactly the six keys, or an
// array of six elements in declared order.
Result<Note> read_note(const Json& value);
Result<std::vector<Attachment>> attachments_from_json(const Json& value);

// The note file's text: declared order, two-space indent, no final newline.
Result<std::string> saved_note_to_pretty_json(const SavedNote& saved);

// The command's result object (keys in byte order when serialised).
Json saved_note_to_json_value(SavedNote saved);
Json attachments_to_json_value(std::vector<Attachment> attachments);

// The serialised array of the notes' result objects, the same text as dumping
// an array of saved_note_to_json_value; written directly, releasing each note
// once written, because a list can carry hundreds of megabytes of image data.
std::string saved_notes_to_json_text(std::vector<SavedNote> notes);

}  // namespace quorvel
