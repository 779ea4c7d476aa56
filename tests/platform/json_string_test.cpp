#include "platform/json_string.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace quorvel {
namespace {

// The nlohmann writer is the reference: the same escapes, non-ASCII as is.
std::string reference(const std::string& text) { return nlohmann::json(text).dump(-1, ' ', false); }

TEST(JsonString, EscapesEveryByteThatMustBeWhereverItFallsInAWord) {
  std::string escaped;
  for (int c = 0; c < 0x20; ++c) escaped.push_back(static_cast<char>(c));
  escaped += "\"\\";
  // Bytes next to the escaped ones, which a word-wide test could mistake for them.
  const std::string plain = "a !#/[]\x7F";
  for (const char special : escaped) {
    for (size_t at = 0; at < 20; ++at) {
      for (const char filler : plain) {
        std::string text(24, filler);
        text[at] = special;
        text[at + 3] = special;
        EXPECT_EQ(json_quoted(text), reference(text)) << "byte " << int(special) << " at " << at;
        EXPECT_EQ(json_string_size(text), reference(text).size()) << "byte " << int(special) << " at " << at;
      }
    }
  }
  // Multi-byte characters beside the escapes, at every alignment; the bytes of
  // "¢" (0xA2) and "ܜ" (0xDC 0x9C) are a quotation mark, a backslash and a
  // control byte with the high bit set.
  const std::string mixed = "노트 \"본문\"\ttab\n" + std::string(13, 'x') + "é\\\x01\x1F끝¢ܜ\"¢ܜ¢ܜ\\¢";
  for (size_t shift = 0; shift < 16; ++shift) {
    const std::string text = std::string(shift, '-') + mixed;
    EXPECT_EQ(json_quoted(text), reference(text)) << shift;
    EXPECT_EQ(json_string_size(text), reference(text).size()) << shift;
  }
}

}  // namespace
}  // namespace quorvel
