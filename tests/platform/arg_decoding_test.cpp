/*
 * Pins the exact texts of the argument decoders and page-message readers. describe_found names a
 * JSON value's kind and shows scalar values, and the template functions fill fixed messages from
 * it. Each arg_* reader takes one key from a call's arguments and wraps any failure in
 * invalid_args with that key and the command name. read_page_args turns a page message's text into
 * an object or null, enforcing a nesting limit and replacing lone surrogates. read_unread_args
 * parses text carried on a CommandCall once, into its args.
 */
#include "platform/arg_decoding.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(DescribeFound, NamesTheKindAndTheValue) {
  const std::pair<Json, std::string> cases[] = {
      {Json("x"), "string \"x\""},
      {Json(""), "string \"\""},
      {Json("a\"b\\c\nd\te\rf"), R"(string "a\"b\\c\nd\te\rf")"},
      {Json(std::string("\x01\x7f"
                        "it's",
                        6)),
       R"(string "\u{1}\u{7f}it's")"},
      {Json(std::string("a\0b", 3)), R"(string "a\0b")"},
      {Json("\xED\x95\x9C\xEA\xB8\x80"), "string \"\xED\x95\x9C\xEA\xB8\x80\""},
      {Json::parse("5"), "integer `5`"},
      {Json::parse("-5"), "integer `-5`"},
      {Json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {Json::parse("-9223372036854775808"), "integer `-9223372036854775808`"},
      {Json::parse("200.0"), "floating point `200.0`"},
      {Json::parse("1.5"), "floating point `1.5`"},
      {Json::parse("-0.0"), "floating point `-0.0`"},
      {Json::parse("1e21"), "floating point `1000000000000000000000.0`"},
      {Json::parse("1e-7"), "floating point `0.0000001`"},
      {Json::parse("0.1"), "floating point `0.1`"},
      {Json::parse("18446744073709551616"), "floating point `18446744073709552000.0`"},
      {Json::parse("-123.456"), "floating point `-123.456`"},
      {Json::parse("1e300"), "floating point `1" + std::string(300, '0') + ".0`"},
      {Json::parse("5e-324"), "floating point `0." + std::string(323, '0') + "5`"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json(nullptr), "null"},
      {Json::array({1, 2}), "sequence"},
      {Json::object(), "map"},
  };
  // The dumped value identifies which case failed.
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_found(value), text) << value.dump();
}

TEST(DecodingTexts, FillTheirTemplates) {
  // invalid_type puts describe_found's text before the expectation.
  EXPECT_EQ(invalid_type(Json("x"), "a string"), "invalid type: string \"x\", expected a string");
  EXPECT_EQ(invalid_type(Json(nullptr), "struct CheckInput"), "invalid type: null, expected struct CheckInput");
  EXPECT_EQ(invalid_length(3, "struct CheckInput with 4 elements"),
            "invalid length 3, expected struct CheckInput with 4 elements");
  EXPECT_EQ(missing_field("accountKey"), "missing field `accountKey`");
  EXPECT_EQ(duplicate_field("profileId"), "duplicate field `profileId`");
  // invalid_args nests an inner message after the key and command names.
  EXPECT_EQ(invalid_args("input", "runner_connect", "command runner_connect missing required key input"),
            "invalid args `input` for command `runner_connect`: command runner_connect missing required key input");
  EXPECT_EQ(missing_required_key("runner_login", "profileId"), "command runner_login missing required key profileId");
}

// A call named cmd with no webview or app; the decoders read only its name and arguments.
CommandCall call_with(CommandArgs args) { return CommandCall{"cmd", nullptr, nullptr, std::move(args), Reply()}; }

TEST(ArgDecoders, StringArguments) {
  EXPECT_EQ(*arg_string(call_with(Json{{"k", "v"}, {"other", 1}}), "k"), "v");
  EXPECT_EQ(arg_string(call_with(Json::object()), "k").error(),
            "invalid args `k` for command `cmd`: command cmd missing required key k");
  EXPECT_EQ(arg_string(call_with(Json{{"k", nullptr}}), "k").error(),
            "invalid args `k` for command `cmd`: invalid type: null, expected a string");
  EXPECT_EQ(arg_string(call_with(Json{{"k", 1.0}}), "k").error(),
            "invalid args `k` for command `cmd`: invalid type: floating point `1.0`, expected a string");
  // Key lookup is case-sensitive: "K" does not satisfy "k".
  EXPECT_EQ(arg_string(call_with(Json{{"K", "v"}}), "k").error(),
            "invalid args `k` for command `cmd`: command cmd missing required key k");

  // Optional readers treat a missing key and null alike as absent, but an empty string is a value.
  EXPECT_EQ(*arg_optional_string(call_with(Json::object()), "k"), std::nullopt);
  EXPECT_EQ(*arg_optional_string(call_with(Json{{"k", nullptr}}), "k"), std::nullopt);
  EXPECT_EQ(*arg_optional_string(call_with(Json{{"k", ""}}), "k"), std::optional<std::string>(""));
  EXPECT_EQ(arg_optional_string(call_with(Json{{"k", Json::object()}}), "k").error(),
            "invalid args `k` for command `cmd`: invalid type: map, expected a string");
}

TEST(ArgDecoders, BooleanAndAnyValueArguments) {
  // Only JSON booleans decode; the string "true" and the integers 1 and 0 are refused.
  EXPECT_EQ(*arg_bool(call_with(Json{{"b", false}}), "b"), false);
  EXPECT_EQ(arg_bool(call_with(Json::object()), "b").error(),
            "invalid args `b` for command `cmd`: command cmd missing required key b");
  EXPECT_EQ(arg_bool(call_with(Json{{"b", "true"}}), "b").error(),
            "invalid args `b` for command `cmd`: invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(arg_bool(call_with(Json{{"b", 1}}), "b").error(),
            "invalid args `b` for command `cmd`: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(*arg_optional_bool(call_with(Json{{"b", nullptr}}), "b"), std::nullopt);
  EXPECT_EQ(*arg_optional_bool(call_with(Json{{"b", true}}), "b"), std::optional(true));
  EXPECT_EQ(arg_optional_bool(call_with(Json{{"b", 0}}), "b").error(),
            "invalid args `b` for command `cmd`: invalid type: integer `0`, expected a boolean");

  // A missing key reads as null; any other value comes back as given.
  EXPECT_EQ(*arg_optional_value(call_with(Json::object()), "v"), Json(nullptr));
  EXPECT_EQ(*arg_optional_value(call_with(Json{{"v", {1, 2}}}), "v"), Json({1, 2}));
}

TEST(ArgDecoders, ArgumentsThatAreNotAnObjectAreMissing) {
  // Arguments that are not an object count as having no keys: a required key is missing and an
  // optional one is absent.
  EXPECT_EQ(arg_string(call_with(Json::array({"v"})), "k").error(),
            "invalid args `k` for command `cmd`: command cmd missing required key k");
  EXPECT_EQ(*arg_optional_string(call_with(Json(nullptr)), "k"), std::nullopt);
}

// A record reader for the tests below: it accepts only integers and refuses anything else with
// invalid_type.
Result<int> read_small(const Json& value) {
  if (!value.is_number_integer()) return fail(invalid_type(value, "struct Small"));
  return value.get<int>();
}

TEST(ArgDecoders, RecordArguments) {
  // arg_record hands the value to the reader and wraps the reader's error with the key and
  // command.
  EXPECT_EQ(*arg_record(call_with(Json{{"input", 4}}), "input", read_small), 4);
  EXPECT_EQ(arg_record(call_with(Json::object()), "input", read_small).error(),
            "invalid args `input` for command `cmd`: command cmd missing required key input");
  // A null record is read by the reader, which refuses it.
  EXPECT_EQ(arg_record(call_with(Json{{"input", nullptr}}), "input", read_small).error(),
            "invalid args `input` for command `cmd`: invalid type: null, expected struct Small");
  // Unlike arg_record, the optional form gives nullopt for null as well as for a missing key,
  // instead of letting the reader refuse null.
  EXPECT_EQ(*arg_optional_record(call_with(Json{{"input", nullptr}}), "input", read_small), std::nullopt);
  EXPECT_EQ(*arg_optional_record(call_with(Json::object()), "input", read_small), std::nullopt);
  EXPECT_EQ(arg_optional_record(call_with(Json{{"input", "s"}}), "input", read_small).error(),
            "invalid args `input` for command `cmd`: invalid type: string \"s\", expected struct Small");
}

// The arguments of a page message as their text: an object, or null for none.
TEST(PageArgs, OnlyAnObjectOrNullIsRead) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: read as an object
  };
  // Valid JSON that is neither an object nor null gets the object message; unparseable text,
  // including empty text, gets the malformed-message text without the command name.
  const Case cases[] = {
      {R"({"a":1})", nullptr},
      {"null", nullptr},
      {" {} ", nullptr},
      {"[1]", "invalid args for command x: expected an object"},
      {"5", "invalid args for command x: expected an object"},
      {R"("text")", "invalid args for command x: expected an object"},
      {R"({"a":)", "Refused a malformed page message"},
      {"", "Refused a malformed page message"},
  };
  for (const auto& c : cases) {
    // Whitespace around the value is accepted, as the " {} " case shows.
    const auto read = read_page_args(c.text, "x");
    if (c.error) {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_TRUE(read->is_object()) << c.text;
    }
  }
}

TEST(PageArgs, ArgumentsNestedPastTheLimitAreRefusedWhateverTheirDepth) {
  // Builds {"note": …} with depth opening brackets followed by depth closing ones.
  const auto args = [](size_t depth) { return R"({"note":)" + std::string(depth, '[') + std::string(depth, ']') + "}"; };
  // 512 brackets are accepted and 513 are refused, so the limit sits exactly there.
  EXPECT_TRUE(read_page_args(args(512), "feedback_note"));
  // Far deeper inputs get the same depth message rather than some other failure.
  for (const size_t depth : {513, 100'000, 2'000'000}) {
    const auto read = read_page_args(args(depth), "feedback_note");
    ASSERT_FALSE(read) << depth;
    EXPECT_EQ(read.error(), "invalid args for command feedback_note: nested deeper than 512 levels");
  }
}

// A name cut inside a surrogate pair is an ordinary page string; it must not
// cost the page its call.
TEST(PageArgs, LoneSurrogatesInAnyStringAreReadAsTheReplacementCharacter) {
  const auto read = read_page_args(R"({"note":{"name":"shot-\ud83d","\ude00":["\ud83d\ude00"]}})", "feedback_note");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)["note"]["name"], "shot-\xEF\xBF\xBD");
  EXPECT_EQ((*read)["note"]["\xEF\xBF\xBD"][0], "\xF0\x9F\x98\x80");
}

// Arguments handed on unread are read once, where the command runs.
TEST(PageArgs, UnreadArgumentsAreReadIntoTheCall) {
  // The last field carries the arguments as unread text, while args starts as null.
  CommandCall call{"cmd", nullptr, nullptr, Json(), Reply(), std::string(R"({"k":"v"})")};
  // Reading parses the text into args and clears unread_args.
  ASSERT_TRUE(read_unread_args(call));
  EXPECT_FALSE(call.unread_args);
  EXPECT_EQ(*arg_string(call, "k"), "v");
  // Read already: left as it is.
  ASSERT_TRUE(read_unread_args(call));
  EXPECT_EQ(call.args, Json({{"k", "v"}}));
  // Unread text that is valid JSON but not an object fails with the same message read_page_args
  // gives.
  CommandCall bad{"cmd", nullptr, nullptr, Json(), Reply(), std::string("[]")};
  EXPECT_EQ(read_unread_args(bad).error(), "invalid args for command cmd: expected an object");
}

}  // namespace
}  // namespace quorvel
