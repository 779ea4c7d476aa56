#include "platform/json_surrogates.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

TEST(LoneSurrogateEscapes, BecomeTheReplacementCharacterAndNothingElseChanges) {
  struct Case {
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {R"(["a\ud83db"])", R"(["a\ufffdb"])"},                      // high half alone
      {R"(["\udE00"])", R"(["\ufffd"])"},                          // low half alone, mixed case
      {R"(["\ud83d"])", R"(["\ufffd"])"},                          // at the end of the string
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},  // a high half, then a pair
      {R"(["\ude00\ud83d"])", R"(["\ufffd\ufffd"])"},              // the halves in the wrong order
      {R"(["\ud83dx\ude00"])", R"(["\ufffdx\ufffd"])"},            // halves apart
      {R"(["\ud83d\n"])", R"(["\ufffd\n"])"},                      // followed by another escape
      {R"({"\ud83d":1})", R"({"\ufffd":1})"},                      // in a key
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},              // a pair stays
      {R"(["\\ud83d"])", R"(["\\ud83d"])"},                        // an escaped backslash, then text
      {R"(["\\\ud83d"])", R"(["\\\ufffd"])"},                      // an escaped backslash, then an escape
      {R"(["\u0041\"\ud83d"])", R"(["\u0041\"\ufffd"])"},          // after an escaped quotation mark
      {R"(["\ud83"])", R"(["\ud83"])"},                            // malformed: left to the parser
      {R"(["\ud83d\u"])", R"(["\ufffd\u"])"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.json;
    replace_lone_surrogate_escapes(text);
    EXPECT_EQ(text, c.expected) << c.json;
  }
}

TEST(LoneSurrogateEscapes, LeaveTextAStrictParserReadsAsUtf8) {
  std::string text = R"({"name":"shot-\ud83d.png","pair":"\ud83d\ude00"})";
  replace_lone_surrogate_escapes(text);
  const auto value = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(value.is_discarded());
  EXPECT_EQ(value["name"], "shot-\xEF\xBF\xBD.png");
  EXPECT_EQ(value["pair"], "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace quorvel
