#pragma once

#include <string>

namespace quorvel {

// Turns every `\uXXXX` escape in the strings of `json` that names half of a
// surrogate pair without its other half into `\ufffd`, in place (both escapes
// are six bytes). Web pages may hold such strings, and a page turns them into
// U+FFFD when it makes them text; a strict parser refuses the whole document.
// Paired escapes, escaped backslashes and text outside strings are left alone;
// malformed text is left to the parser.
void replace_lone_surrogate_escapes(std::string& json);

}  // namespace quorvel
