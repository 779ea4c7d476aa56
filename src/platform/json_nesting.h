#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

// Whether the arrays and objects written in `text` nest more than `limit`
// levels. Reads the text without building anything and without recursion, so
// it is safe to call on input from outside before a parser turns it into a
// value (building, copying and dumping such a value recurse once per level).
// Brackets inside strings do not count; malformed text is left to the parser.
bool json_text_nests_deeper_than(std::string_view text, std::size_t limit);

}  // namespace quorvel
