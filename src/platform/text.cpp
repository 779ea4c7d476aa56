/*
 * Validates, repairs and reshapes UTF-8 text. sequence_length reads one position and gives either
 * the length of a valid sequence or the negated length of a bad stretch, and every public function
 * walks its input by that step. decode_at turns a valid sequence into a code point, which
 * path_text_one_line escapes and trim_unicode_whitespace tests.
 */
#include "platform/text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace quorvel {
namespace {

// Length of the valid UTF-8 sequence starting at i, or the length of the
// maximal invalid subpart (at least 1) negated.
int sequence_length(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  int need;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // E0 must be followed by A0 or more, which rules out overlong three-byte forms; ED is capped
    // at 9F, which rules out the surrogates U+D800 to U+DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF cannot start a
    // sequence.
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // Input that ends early gives one bad stretch. For example, a trailing "\xE2\x82" passes k=1
    // and stops at k=2, returning -2, so both bytes become a single U+FFFD.
    if (i + k >= s.size()) return -k;
    const uint8_t b = byte(i + k);
    const uint8_t l = k == 1 ? lo : 0x80;
    const uint8_t h = k == 1 ? hi : 0xBF;
    // The bad byte is not counted in the stretch, so it is read again as the start of the next
    // sequence.
    if (b < l || b > h) return -k;
  }
  return need + 1;
}

std::optional<uint32_t> decode_at(std::string_view s, size_t i, int len) {
  const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default: return std::nullopt;
  }
}

bool is_unicode_whitespace(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const int len = sequence_length(bytes, i);
    if (len < 0) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const int len = sequence_length(bytes, i);
    if (len > 0) {
      out.append(bytes.substr(i, static_cast<size_t>(len)));
      i += static_cast<size_t>(len);
    } else {
      // U+FFFD encoded as UTF-8.
      out.append("\xEF\xBF\xBD");
      i += static_cast<size_t>(-len);
    }
  }
  return out;
}

std::string path_text_lossy(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string path_text_one_line(const std::filesystem::path& path) {
  const std::string text = path_text_lossy(path);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const int len = sequence_length(text, i);
    // The text has already passed through utf8_lossy, so len is always positive and decode_at
    // always yields a value.
    const uint32_t c = *decode_at(text, i, len);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (control) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text, i, static_cast<size_t>(len));
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string trim_unicode_whitespace(std::string_view text) {
  // Walk code points; keep the span from the first to the last non-space one.
  size_t first = std::string_view::npos, end = 0;
  for (size_t i = 0; i < text.size();) {
    const int len = sequence_length(text, i);
    // Bad stretches are stepped over by their negated length and count as non-space, so they are
    // kept.
    const size_t step = static_cast<size_t>(len > 0 ? len : -len);
    const bool space = len > 0 && is_unicode_whitespace(*decode_at(text, i, len));
    if (!space) {
      if (first == std::string_view::npos) first = i;
      end = i + step;
    }
    i += step;
  }
  // Empty input and input made only of white space both return an empty string.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, end - first));
}

}  // namespace quorvel
