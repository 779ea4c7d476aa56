#pragma once

// A value written as compact JSON text straight into a string, in the form the
// nlohmann writer gives (quotation mark, backslash and control characters
// escaped, non-ASCII as is), without its per-byte cost on long strings.

#include <charconv>
#include <string>

#include "platform/command.h"
#include "platform/json_string.h"

namespace quorvel {

// Objects keep their stored (ascending byte) key order. Strings are copied as
// they are: the text is valid UTF-8 exactly when every string in it is, so
// whoever needs it checks the finished text once.
void append_json_value(std::string& out, const Json& value);

// A floating-point number in the nlohmann writer's form, whichever reader read
// it: that writer's short digits that read back the same, plainly written from 1e-4
// up to (not including) 1e15 with ".0" after a whole number ("0.0001",
// "100000000000000.0"), otherwise as a mantissa and a signed exponent of at
// least two digits ("1e-05", "1e+15", "2.5e-07"). Not finite: "null".
void append_json_double(std::string& out, double value);

// An integer in decimal.
template <class Number>
void append_json_number(std::string& out, Number value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace quorvel
