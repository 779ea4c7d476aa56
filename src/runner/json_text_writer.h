#pragma once

// A value written as compact JSON text straight into a string, in the form the
// nlohmann writer gives (quotation mark, backslash and control characters
// escaped, non-ASCII as is), without its per-byte cost on long strings.

#include <string>

#include "platform/command.h"
#include "platform/json_string.h"

namespace quorvel {

// Objects keep their stored (ascending byte) key order. False, with `out`
// partly written, when a string is not valid UTF-8: only the nlohmann writer
// knows how to replace its bytes.
bool append_json_value(std::string& out, const Json& value);

}  // namespace quorvel
