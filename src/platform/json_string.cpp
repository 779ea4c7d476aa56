#include "platform/json_string.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvel {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
constexpr uint64_t kLows = ~kHighs;

// The high bit set in each byte of the word that equals zero; no borrow runs
// between bytes, so every flag is exact.
uint64_t zero_bytes(uint64_t v) { return ~(((v & kLows) + kLows) | v) & kHighs; }
// The same for bytes below 0x20.
uint64_t control_bytes(uint64_t v) { return ~(((v & kLows) + kOnes * 0x60) | v) & kHighs; }

// Eight bytes of text as a word whose lowest byte is the first one.
uint64_t load_word(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// Flags the bytes that must be escaped: below 0x20, a quotation mark or a backslash.
uint64_t escape_mask(uint64_t word) {
  return control_bytes(word) | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
}

// For each byte, the character after the backslash of its escape: its own
// short form, 'u' for \u00XX, or 0 when it is written as it is. A table, not
// a switch: escapes come at no pattern a jump could predict.
constexpr auto kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

// The bytes an escaped byte adds to the text's own length.
size_t escape_growth(unsigned char c) { return kEscapes[c] == 'u' ? 5 : 1; }

// Counts the flags of a mask with one flag per byte, without a library call
// where the target has no population-count instruction.
size_t count_flags(uint64_t mask) { return static_cast<size_t>(((mask >> 7) * kOnes) >> 56); }

[[gnu::always_inline]] inline char* write_escape(char* out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  if (const char shorter = kEscapes[c]; shorter != 'u') {
    *out++ = shorter;
    return out;
  }
  std::memcpy(out, "u00", 3);
  out[3] = kHex[c >> 4];
  out[4] = kHex[c & 0xF];
  return out + 5;
}

bool needs_escape(unsigned char c) { return kEscapes[c] != 0; }

// The word's bytes, from the first one on, stored at `out` as they lie in memory.
void store_word(char* out, uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  std::memcpy(out, &word, sizeof word);
}

// The room the escaped form of `size` bytes may need, plus the slack for the
// whole words the writer stores past its end.
constexpr size_t room_for(size_t size) { return 6 * size + 8; }

// Writes the escaped bytes and returns the end of what it wrote. Long payloads
// (an image, a relayed post) go a word at a time, and an escape costs a few
// stores rather than a call.
char* write_escaped(char* out, std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  for (; end - at >= 8; at += 8) {
    uint64_t word = load_word(at);
    uint64_t mask = escape_mask(word);
    size_t done = 0;
    for (; mask != 0; mask &= mask - 1) {
      const size_t escaped = static_cast<size_t>(std::countr_zero(mask)) / 8;
      store_word(out, word);
      out += escaped - done;
      out = write_escape(out, static_cast<unsigned char>(at[escaped]));
      // In two steps: a shift by the word's whole width is undefined.
      word = (word >> 8 * (escaped - done)) >> 8;
      done = escaped + 1;
    }
    store_word(out, word);
    out += 8 - done;
  }
  for (; at < end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (needs_escape(c)) {
      out = write_escape(out, c);
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

size_t json_string_size(std::string_view text) {
  size_t size = 2 + text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    const uint64_t word = load_word(text.data() + i);
    size += count_flags(escape_mask(word));
    const uint64_t controls = control_bytes(word);
    if (controls == 0) continue;
    // Control bytes without a short form grow by five, not one.
    const uint64_t short_forms = zero_bytes(word ^ (kOnes * '\b')) | zero_bytes(word ^ (kOnes * '\t')) |
                                 zero_bytes(word ^ (kOnes * '\n')) | zero_bytes(word ^ (kOnes * '\f')) |
                                 zero_bytes(word ^ (kOnes * '\r'));
    size += 4 * count_flags(controls & ~short_forms);
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (needs_escape(c)) size += escape_growth(c);
  }
  return size;
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // In pieces, so that the room asked for beyond what is written stays small.
  constexpr size_t kPiece = 256;
  static_assert(room_for(kPiece) <= kJsonStringRoomAhead);
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, kPiece);
    text.remove_prefix(piece.size());
    const size_t start = out.size();
    out.resize_and_overwrite(start + room_for(piece.size()), [&](char* data, size_t) {
      return static_cast<size_t>(write_escaped(data + start, piece) - data);
    });
  }
  out.push_back('"');
}

std::string json_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2 + kJsonStringRoomAhead);
  append_json_string(out, text);
  return out;
}

}  // namespace quorvel
