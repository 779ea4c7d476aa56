#pragma once

#include <string_view>

#include "feedback/note.h"
#include "platform/result.h"

namespace quorvel {

// Reads a note file. Keys other than the eight are ignored; each of the eight
// must appear exactly once.
Result<SavedNote> parse_saved_note(std::string_view text);

}  // namespace quorvel
