/*
 * Checks that json_text_nests_deeper_than counts nested array and object levels: a scalar sits at
 * depth zero, only going past the limit counts as deeper, brackets inside strings are skipped, and
 * very deep input still gets an answer.
 */
#include "platform/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// For example, nested(3) gives "[[[]]]", three levels deep.
std::string nested(size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonNesting, CountsLevelsOfArraysAndObjects) {
  struct Case {
    std::string text;
    size_t limit;
    bool deeper;
  };
  // The object text opens {, {, [, {, [ for five levels, so limit 5 holds and limit 4 is exceeded.
  const Case cases[] = {
      {"1", 0, false},
      {"\"x\"", 0, false},
      {"[]", 0, true},
      {"[]", 1, false},
      {nested(512), 512, false},
      {nested(513), 512, true},
      {R"({"a":{"b":[1,{"c":[]}]}})", 5, false},
      {R"({"a":{"b":[1,{"c":[]}]}})", 4, true},
      // Siblings do not add up: depth falls back after each close.
      {"[[],[],[[]]]", 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_text_nests_deeper_than(c.text, c.limit), c.deeper) << c.text << " limit " << c.limit;
  }
}

TEST(JsonNesting, IgnoresBracketsInsideStrings) {
  EXPECT_FALSE(json_text_nests_deeper_than(R"({"k":"[[[[{{{{"})", 1));
  // The string "\\" holds one escaped backslash, so the quote after it ends the string as usual.
  EXPECT_FALSE(json_text_nests_deeper_than(R"(["\"[[[[", "\\", "[[["])", 1));
  // An escaped quote does not end the string.
  EXPECT_TRUE(json_text_nests_deeper_than(R"(["\"", [[]]])", 2));
}

TEST(JsonNesting, HugeInputNeedsNoStack) {
  // The arrays sit under an object key, making 150001 levels.
  const std::string deep = std::string("{\"r\":") + nested(150000) + "}";
  EXPECT_TRUE(json_text_nests_deeper_than(deep, 512));
}

}  // namespace
}  // namespace quorvel
