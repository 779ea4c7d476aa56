#include "platform/json_string.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvel {
namespace {

// A high bit set in each byte of the word that is below 0x20, a quotation
// mark or a backslash. Only the lowest set bit is exact (a borrow may flag the
// bytes above a match), which is all the scan needs: where the next escape is.
uint64_t escape_mask(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const auto zero_bytes = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  const uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return below_space | zero_bytes(word ^ (ones * '"')) | zero_bytes(word ^ (ones * '\\'));
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

size_t json_string_size(std::string_view text) {
  size_t size = 2 + text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (escape_mask(word) == 0) {
        i += 7;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      size += 1;
    } else if (c < 0x20) {
      size += 5;
    }
  }
  return size;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // Long payloads (an image, a relayed post) are scanned a word at a time and
  // copied in runs between the escapes.
  size_t run = 0;
  size_t i = 0;
  while (i + 8 <= text.size()) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    const uint64_t mask = escape_mask(word);
    if (mask == 0) {
      i += 8;
      continue;
    }
    // The lowest flagged byte is the first in the text.
    i += static_cast<size_t>(std::countr_zero(mask)) / 8;
    out.append(text, run, i - run);
    append_escape(out, static_cast<unsigned char>(text[i]));
    run = ++i;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text, run, i - run);
    append_escape(out, c);
    run = i + 1;
  }
  out.append(text, run);
  out += '"';
}

std::string json_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

}  // namespace quorvel
