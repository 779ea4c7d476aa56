#pragma once

// JSON string literals with only the escapes JSON requires: the quotation
// mark, the backslash and the control characters; everything else ("/" and
// non-ASCII bytes included) is copied as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// The most room append_json_string asks for beyond what it writes: capacity
// reserved this much ahead of the text's size is never grown.
inline constexpr size_t kJsonStringRoomAhead = 6 * 256 + 8;

void append_json_string(std::string& out, std::string_view text);
std::string json_quoted(std::string_view text);
// The length of what append_json_string writes for `text`, quotes included.
size_t json_string_size(std::string_view text);

}  // namespace quorvel
