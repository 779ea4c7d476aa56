#pragma once

// What a note must satisfy before it is stored.

#include <string_view>

#include "feedback/note.h"
#include "platform/result.h"

namespace quorvel {

// 36 bytes: hexadecimal digits (either case) with "-" at 8, 13, 18 and 23.
bool is_note_id(std::string_view text);
// Every byte an ASCII letter or digit, "+", "/" or "="; true when empty.
bool is_base64_text(std::string_view bytes);

// The checks of a save, in order; the failure is the text shown to the user.
Status check_note(const Note& note);

}  // namespace quorvel
