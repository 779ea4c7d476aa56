#include "platform/gtk/page_api.h"

#include <gtest/gtest.h>

namespace quorvel::gtk {
namespace {

TEST(PageMessages, OnlyWellFormedMessagesWithTheKeyAreRead) {
  const std::string key = "k1";
  struct Case {
    const char* json;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {R"({"key":"k1","command":"app_info","args":{"a":1}})", nullptr},
      {R"({"key":"k1","command":"app_info","args":null})", nullptr},
      {R"({"key":"k1","command":"app_info"})", nullptr},
      {R"({"command":"app_info","args":{}})", "Refused a page message without the page key"},
      {R"({"key":"k2","command":"app_info"})", "Refused a page message without the page key"},
      {R"({"key":"k","command":"app_info"})", "Refused a page message without the page key"},
      {R"({"key":1,"command":"app_info"})", "Refused a page message without the page key"},
      {R"({"key":"k1"})", "Refused a page message without a command"},
      {R"({"key":"k1","command":7})", "Refused a page message without a command"},
      {R"({"key":"k1","command":"x","args":[1]})", "invalid args for command x: expected an object"},
      {R"(["k1","app_info"])", "Refused a malformed page message"},
      {"not json", "Refused a malformed page message"},
  };
  for (const auto& c : cases) {
    const auto read = read_page_message(c.json, key);
    if (c.error) {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    } else {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(read->command, "app_info");
      EXPECT_TRUE(read->args.is_object());
    }
  }
}

// The origin is the shell's to compare with the document the view shows; a
// message that names none is never that document's.
TEST(PageMessages, TheSendersOriginIsReadAsGivenAndMustBeText) {
  const auto read = read_page_message(R"({"key":"k1","origin":"https://app.quorvel.kr","command":"x"})", "k1");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->origin, "https://app.quorvel.kr");
  const auto absent = read_page_message(R"({"key":"k1","command":"x"})", "k1");
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_EQ(absent->origin, "");
  for (const char* json :
       {R"({"key":"k1","origin":null,"command":"x"})", R"({"key":"k1","origin":["o"],"command":"x"})"}) {
    const auto refused = read_page_message(json, "k1");
    ASSERT_FALSE(refused) << json;
    EXPECT_EQ(refused.error(), "Refused a page message without its document's origin");
  }
}

TEST(PageMessages, ArgumentsNestedPastTheLimitAreRefusedWhateverTheirDepth) {
  const auto message = [](size_t depth) {
    return R"({"key":"k1","command":"feedback_note","args":{"note":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  EXPECT_TRUE(read_page_message(message(512), "k1"));
  for (const size_t depth : {513, 100'000, 2'000'000}) {
    const auto read = read_page_message(message(depth), "k1");
    ASSERT_FALSE(read) << depth;
    EXPECT_EQ(read.error(), "invalid args for command feedback_note: nested deeper than 512 levels");
  }
}

// A name cut inside a surrogate pair is an ordinary page string; it must not
// cost the page its call.
TEST(PageMessages, LoneSurrogatesInAnyStringAreReadAsTheReplacementCharacter) {
  const auto read = read_page_message(
      R"({"key":"k1","command":"feedback_note","args":{"note":{"name":"shot-\ud83d","\ude00":["\ud83d\ude00"]}}})",
      "k1");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->args["note"]["name"], "shot-\xEF\xBF\xBD");
  EXPECT_EQ(read->args["note"]["\xEF\xBF\xBD"][0], "\xF0\x9F\x98\x80");
  const auto command = read_page_message(R"({"key":"k1","command":"app_\udc00info"})", "k1");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(command->command, "app_\xEF\xBF\xBDinfo");
}

TEST(PageKeys, AreRandomPerCallAndOnlyInsideTheScript) {
  const std::string first = new_page_key();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, new_page_key());
  const std::string script = page_api_script(first);
  EXPECT_NE(script.find(first), std::string::npos);
  EXPECT_NE(script.find("window.top !== window"), std::string::npos);
  EXPECT_NE(script.find("__QUORVEL__"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::gtk
