/*
 * Walks the text once, tracking only whether it is inside a string, and replaces each lone half in
 * place; since the replacement is also six bytes, later positions never shift.
 */
#include "platform/json_surrogates.h"

#include <cstddef>
#include <optional>

namespace quorvel {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a `\uXXXX` escape starting at `at`.
std::optional<unsigned> unit_at(const std::string& json, std::size_t at) {
  if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(json[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void replace_lone_surrogate_escapes(std::string& json) {
  static constexpr char kReplacement[] = "\\ufffd";
  bool in_string = false;
  std::size_t i = 0;
  while (i < json.size()) {
    const char c = json[i];
    if (!in_string) {
      in_string = c == '"';
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      ++i;
      continue;
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    const auto unit = unit_at(json, i);
    if (!unit) {
      // Stepping over both bytes also skips an escaped backslash, so a u after a double backslash
      // is never read as an escape.
      i += 2;  // any other escape, or a malformed one the parser will refuse
      continue;
    }
    if (is_high(*unit)) {
      // Paired only when the next six bytes are a low half; both are then skipped.
      if (const auto next = unit_at(json, i + 6); next && is_low(*next)) {
        i += 12;
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit)) json.replace(i, 6, kReplacement);
    i += 6;
  }
}

}  // namespace quorvel
