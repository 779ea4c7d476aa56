/*
 * Tests the text helpers: lossy UTF-8 repair and validation, path rendering that is made lossy and
 * escaped onto one line, trimming of Unicode white space, and the wording of OS error texts. Each
 * table pairs an input with the exact output expected.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.h"

namespace quorvel {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachInvalidSequenceOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xED\x95\x9C\xEA\xB8\x80", "\xED\x95\x9C\xEA\xB8\x80"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + kReplacement + "b"},
      {"a\xE2\x82", "a" + kReplacement},
      {"\xE2\x82"
       "A",
       kReplacement + "A"},
      {"\xF0\x9F\x98", kReplacement},
      {"\xC0\xAF", kReplacement + kReplacement},
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"\x80", kReplacement},
      {"", ""},
  };
  // is_valid_utf8 must agree with utf8_lossy, so an input is valid exactly when repair leaves it
  // unchanged, including the empty string. The expected outputs fix how many replacements each bad
  // input yields: some bad runs give one, others give one per byte.
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_lossy(in), out) << in;
    EXPECT_EQ(is_valid_utf8(in), in == out) << in;
  }
  // Path text goes through the same repair, so a path holding bytes that are not UTF-8 still
  // renders.
  EXPECT_EQ(path_text_lossy(std::filesystem::path("/data/a\xFF")), "/data/a" + kReplacement);
}

// A name printed in a report cannot end its line, move the cursor or pass
// for an escape it does not hold; everything else shows as it is.
TEST(PathTextOneLine, EscapesControlCharactersAndTheBackslash) {
  const std::pair<std::string, std::string> cases[] = {
      {"/data/plain \xED\x95\x9C.tmp", "/data/plain \xED\x95\x9C.tmp"},
      {"d\nQuorvel: forged", "d\\nQuorvel: forged"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"\x01\x1b[2K\x1f\x7f", "\\u{1}\\u{1b}[2K\\u{1f}\\u{7f}"},
      {"c1 \xC2\x85\xC2\x9B \xC2\xA0", "c1 \\u{85}\\u{9b} \xC2\xA0"},
      {"back\\slash \\n", "back\\\\slash \\\\n"},
      {"a\xFF", "a" + kReplacement},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(path_text_one_line(std::filesystem::path(in)), out) << in;
}

TEST(TrimUnicodeWhitespace, TrimsBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t\n\r\x0B\x0C"
       "abc \xC2\x85",
       "abc"},
      {"\xE3\x80\x80"
       "a b\xE2\x80\xA8",
       "a b"},
      {"\xC2\xA0"
       "x\xE2\x80\x8A",
       "x"},
      {"\xEF\xBB\xBF"
       "x",
       "\xEF\xBB\xBF"
       "x"},  // a byte-order mark is not white space
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // nor is a zero-width space
      {"   ", ""},
      {"", ""},
      {"\xFF ", "\xFF"},
      {" a\n\nb ", "a\n\nb"},
  };
  // Only the ends are trimmed and inner white space stays. A byte that is not UTF-8 at the edge
  // stops the trim and is kept as it is, not replaced.
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_whitespace(in), out) << in;
}

TEST(OsErrorText, DescriptionThenNumber) {
  // The expected texts follow the Linux errno numbers and the C library's wording for them; the
  // int and std::error_code overloads must give the same text.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(std::error_code(ENOENT, std::system_category())), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::is_a_directory)), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace quorvel
