#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// `text` as a JSON string literal for a script: quote and backslash escaped,
// control characters escaped, everything else ("/" and non-ASCII bytes
// included) copied as it is.
std::string json_quoted(std::string_view text);

}  // namespace quorvel
