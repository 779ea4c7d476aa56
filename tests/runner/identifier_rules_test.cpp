/*
 * Pins the two identifier checks. On success they return the input unchanged, and on any refusal
 * they return one fixed message per check.
 */
#include "runner/identifier_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

const std::string kRunnerMessage = "소문자, 숫자, 대시, 밑줄만 사용할 수 있습니다.";
const std::string kChromeMessage = "Chrome 프로필을 다시 선택해 주세요.";

// text is the candidate and passes says whether it should be accepted.
struct IdCase {
  std::string text;
  bool passes;
};

TEST(ValidateRunnerId, AcceptsOnlyLowerCaseDigitsDashAndUnderscore) {
  // Accepted: 1 to 64 characters of a-z, 0-9, dash and underscore, not starting with a dash or
  // underscore, though a digit may come first. Non-ASCII bytes, NUL, newline, dot and slash are
  // refused.
  const IdCase cases[] = {
      {"a", true},
      {"1-ab_2", true},
      {std::string(64, 'a'), true},
      {"0", true},
      {"device-187fb64830b2ed15-10e1", true},
      {std::string(65, 'a'), false},
      {"", false},
      {"-a", false},
      {"_a", false},
      {"Profile", false},
      {"ab 1", false},
      {"\xED\x94\x84\xEB\xA1\x9C\xED\x95\x84", false},  // a Hangul word
      {"ab\n", false},
      {std::string("ab\0c", 4), false},
      {"a.b", false},
      {"a/b", false},
      {"\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    const auto result = validate_runner_id(c.text);
    if (c.passes) {
      ASSERT_TRUE(result.has_value()) << c.text;
      // A pass returns the input itself, not a normalised form.
      EXPECT_EQ(*result, c.text);
    } else {
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error(), kRunnerMessage) << c.text;
    }
  }
}

TEST(ValidateChromeProfileId, AcceptsDefaultOrNumberedProfilesUpTo65535) {
  // Accepted: exactly Default, or Profile followed by one space, an optional plus sign, and
  // decimal digits worth 1 to 65535. Leading zeros are fine (007, 000065535). Zero, values above
  // 65535, a minus sign and any extra space are refused.
  const IdCase cases[] = {
      {"Default", true},
      {"default", false},
      {"Profile 1", true},
      {"Profile 65535", true},
      {"Profile 65536", false},
      {"Profile 0", false},
      {"Profile 00", false},
      {"Profile 007", true},
      {"Profile 000065535", true},
      {"Profile 0065536", false},
      {"Profile +0", false},
      {"Profile +65535", true},
      {"Profile +3", true},
      {"Profile -3", false},
      {"Profile +", false},
      {"Profile -", false},
      {"Profile ", false},
      {"Profile 1 ", false},
      {"Profile  1", false},
      {"Guest Profile", false},
      {"System Profile", false},
      {"Profile ++3", false},
      {"Profile 99999999999999999999999", false},
      {"Profile 70000", false},
      {"Profile 1a", false},
      {"profile 1", false},
      {"Default ", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto result = validate_chrome_profile_id(c.text);
    if (c.passes) {
      ASSERT_TRUE(result.has_value()) << c.text;
      EXPECT_EQ(*result, c.text);
    } else {
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error(), kChromeMessage) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvel
