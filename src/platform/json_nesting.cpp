/*
 * Tracks only depth and string state, so an escaped quote inside a string never ends it.
 */
#include "platform/json_nesting.h"

namespace quorvel {

bool json_text_nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // With limit 2, the third opener of "[[[" makes depth 3 and returns at once.
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // Stray closers leave depth at zero.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace quorvel
