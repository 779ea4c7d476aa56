#include "runner/bridge_response.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(BridgeResponse, ReadsTheObjectAndArrayForms) {
  auto object = read_bridge_response(R"({"id":"native-1","ok":true,"result":{"a":1},"extra":[1,2]})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->id, "native-1");
  EXPECT_TRUE(object->ok);
  EXPECT_EQ(object->result, Json::parse(R"({"a":1})"));
  EXPECT_FALSE(object->error);

  auto array = read_bridge_response(R"(["native-2",false,null,"workspace_denied"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->id, "native-2");
  EXPECT_FALSE(array->ok);
  EXPECT_FALSE(array->result);
  EXPECT_EQ(array->error, "workspace_denied");
}

TEST(BridgeResponse, NullMeansAbsent) {
  auto reply = read_bridge_response(R"({"id":null,"ok":true,"result":null,"error":null})");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->id);
  EXPECT_FALSE(reply->result);
  EXPECT_FALSE(reply->error);
}

TEST(BridgeResponse, AcceptsAndRefusesLines) {
  struct Case {
    const char* line;
    bool valid;
  };
  const Case cases[] = {
      {R"({"ok":true})", true},
      {" \t{\"ok\":true}\r\n ", true},
      {R"({"ok":false,"result":5})", true},
      {R"({"ok":true,"result":{"k":1,"k":2}})", true},  // only the reply's own keys must be unique
      {R"({"ok":true,"extra":1,"extra":2})", false},
      {R"({"id":"native-1","id":"native-1","ok":true})", false},
      {R"({"ok":true,"ok":true})", false},
      {R"({"id":"a"})", false},
      {R"({"id":1,"ok":true})", false},
      {R"({"ok":"true"})", false},
      {R"({"ok":true,"error":5})", false},
      {R"({"ok":true} x)", false},
      {R"({"ok":true}{"ok":true})", false},
      {"\xEF\xBB\xBF{\"ok\":true}", false},
      {R"(["native-1",true,{}])", false},
      {R"(["native-1",true,{},null,null])", false},
      {R"([1,true,{},null])", false},
      {R"(["native-1","yes",{},null])", false},
      {"", false},
      {"bridge started", false},
      {"null", false},
      {"\"text\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_bridge_response(c.line).has_value(), c.valid) << c.line;
}

// An integer beyond 64 bits, which only the exact (nlohmann) reader takes:
// a line holding one is read by that reader whatever else it holds.
constexpr std::string_view kBeyond64Bits = "18446744073709551616";

enum class Form { object, array };
enum class Reader { fast, exact };

// A reply of `result`; in the object form a member that the reply ignores
// sends the line to the exact reader.
std::string reply_line(Form form, Reader reader, const std::string& result) {
  if (form == Form::array) return "[\"native-1\",true," + result + ",null]";
  const std::string exact_member = reader == Reader::exact ? "\"big\":" + std::string(kBeyond64Bits) + "," : "";
  return "{" + exact_member + R"("id":"native-1","ok":true,"result":)" + result + "}";
}

// A reply whose whole text nests `levels` arrays and objects, the reply's own
// container included, with `innermost` at the bottom (`own` levels of its own).
std::string reply_nested(Form form, Reader reader, size_t levels, std::string_view innermost, size_t own) {
  const size_t wrappers = levels - 1 - own;
  std::string result(wrappers, '[');
  // In the array form the exact reader is sent for from inside the result.
  if (form == Form::array && reader == Reader::exact) result.insert(1, std::string(kBeyond64Bits) + ",");
  result += innermost;
  result.append(wrappers, ']');
  return reply_line(form, reader, result);
}

// One limit for every line: 512 levels, the reply's own included, are read;
// 513 are refused, whatever stands innermost and whichever reader reads it.
TEST(BridgeResponse, NestingLimitIsTheSameForEveryValueFormAndReader) {
  const struct {
    const char* text;
    size_t own;
  } innermost[] = {{"[]", 1}, {"{}", 1}, {"[1]", 1}, {R"({"a":1})", 1}, {"1", 0}, {"\"x\"", 0}, {"null", 0}};
  for (const Form form : {Form::object, Form::array}) {
    for (const Reader reader : {Reader::fast, Reader::exact}) {
      for (const auto& inner : innermost) {
        for (const size_t levels : {size_t{512}, size_t{513}}) {
          const std::string line = reply_nested(form, reader, levels, inner.text, inner.own);
          const std::string name = std::string(form == Form::object ? "object" : "array") + " form, " +
                                   (reader == Reader::fast ? "fast" : "exact") + " reader, " + inner.text + " at " +
                                   std::to_string(levels) + " levels";
          EXPECT_EQ(read_bridge_reply(line).has_value(), levels == 512) << name;
          EXPECT_EQ(read_bridge_response(line).has_value(), levels == 512) << name;
        }
      }
    }
  }
}

TEST(BridgeResponse, NestingIsBoundedBeforeTheValueIsBuilt) {
  struct Case {
    const char* name;
    std::string line;
    bool valid;
  };
  const Case cases[] = {
      // Reading, copying and dumping such a value would overflow the stack.
      {"150,000 levels", reply_nested(Form::object, Reader::fast, 150'001, "[]", 1), false},
      {"150,000 levels in the array form", reply_nested(Form::array, Reader::fast, 150'001, "[]", 1), false},
      {"150,000 levels on the exact reader", reply_nested(Form::object, Reader::exact, 150'001, "1", 0), false},
      {"brackets inside a string", R"({"id":"native-1","ok":true,"result":")" + std::string(150'000, '[') + "\"}",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(read_bridge_response(c.line).has_value(), c.valid) << c.name;
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// What the page is handed: the result as text, or "invalid".
std::string result_text(std::string_view line) {
  auto reply = read_bridge_reply(line);
  if (!reply) return "invalid";
  return reply->result.value_or("absent");
}

TEST(BridgeReply, ResultTextIsWhatTheSortingReaderWouldDump) {
  struct Case {
    const char* name;
    std::string line;
    std::string text;
  };
  const auto reply_with = [](std::string result) { return R"({"id":"native-1","ok":true,"result":)" + result + "}"; };
  const Case cases[] = {
      {"keys in ascending byte order", reply_with(R"({"é":1,"b":2,"B":3,"a":{"z":1,"y":2}})"),
       R"({"B":3,"a":{"y":2,"z":1},"b":2,"é":1})"},
      {"a repeated key deeper down keeps the last", reply_with(R"({"k":1,"j":[{"x":1,"x":{"y":1,"y":2}}],"k":3})"),
       R"({"j":[{"x":{"y":2}}],"k":3})"},
      {"keys that are the same once unescaped", reply_with(R"({"a":1,"\u0061":2,"\u00e9":3,"é":4})"),
       R"({"a":2,"é":4})"},
      {"escapes written the one way", reply_with(R"("\u00e9\/\u0001\t\"\\\u001F")"), R"("é/\u0001\t\"\\\u001f")"},
      {"integers at the 64-bit edges", reply_with("[18446744073709551615,-9223372036854775808,0,-0]"),
       "[18446744073709551615,-9223372036854775808,0,0]"},
      // simdjson cannot hold these; the nlohmann reader takes the line and reads them as doubles.
      {"integer beyond 64 bits", reply_with("[123456789012345678901234,-9223372036854775809]"),
       "[1.2345678901234569e+23,-9.223372036854776e+18]"},
      {"integer beyond 64 bits beside a repeated key", reply_with(R"({"n":18446744073709551616,"b":1,"b":2})"),
       R"({"b":2,"n":1.8446744073709552e+19})"},
      {"floating-point numbers", reply_with("[1.5e3,-0.0,1e-400,0.1,2.5E-7]"), "[1500.0,-0.0,0.0,0.1,2.5e-07]"},
      {"number out of range", reply_with("1e400"), "invalid"},
      {"negative number out of range", reply_with("-1e400"), "invalid"},
      {"array form", R"(["native-1",true,{"b":[1,{}],"a":null},null])", R"({"a":null,"b":[1,{}]})"},
      {"null result", reply_with("null"), "absent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_text(c.line), c.text) << c.name;
    // The parsed form reads the same value.
    if (c.text == "invalid" || c.text == "absent") continue;
    auto parsed = read_bridge_response(c.line);
    ASSERT_TRUE(parsed && parsed->result) << c.name;
    EXPECT_EQ(*parsed->result, Json::parse(c.text)) << c.name;
  }
}

// The result text reaches the page as it is: a number reads the same
// whichever reader took the line.
TEST(BridgeReply, FloatingPointNumbersAreWrittenOneWayByEitherReader) {
  const std::pair<const char*, const char*> numbers[] = {
      {"1e14", "100000000000000.0"},
      {"123456789012345.6", "123456789012345.6"},
      {"1e15", "1e+15"},
      {"1e-4", "0.0001"},
      {"1e-5", "1e-05"},
      {"-2.5E-7", "-2.5e-07"},
      {"1E+2", "100.0"},
      {"1.0", "1.0"},
      {"-0.0", "-0.0"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"1e300", "1e+300"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"5e-324", "5e-324"},
  };
  for (const auto& [number, text] : numbers) {
    for (const Reader reader : {Reader::fast, Reader::exact}) {
      const std::string line = reply_line(Form::object, reader, std::string("[") + number + "]");
      EXPECT_EQ(result_text(line), std::string("[") + text + "]")
          << number << (reader == Reader::fast ? " (fast reader)" : " (exact reader)");
    }
  }
}

TEST(BridgeReply, RefusesWhatNoReaderMayTake) {
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"reply key repeated once unescaped", R"({"ok":true,"\u006fk":true})"},
      {"id repeated once unescaped", R"({"id":"native-1","\u0069d":"native-2","ok":true})"},
      {"unknown key repeated once unescaped", R"({"ok":true,"x":1,"\u0078":2})"},
      {"repeated key on the nlohmann path", R"({"ok":true,"ok":true,"result":123456789012345678901234})"},
      {"bad UTF-8 in a string", "{\"ok\":true,\"result\":\"\xC3(\"}"},
      {"overlong encoding in a string", "{\"ok\":true,\"result\":\"\xC0\xAF\"}"},
      {"surrogate encoded in a string", "{\"ok\":true,\"result\":\"\xED\xA0\x80\"}"},
      {"bad UTF-8 in a key", "{\"ok\":true,\"\xFF\":1}"},
      {"lone surrogate escape", R"({"ok":true,"result":"\ud800"})"},
      {"raw control character in a string", "{\"ok\":true,\"result\":\"a\tb\"}"},
      // nlohmann stopped at a NUL and took the line; nothing after the reply may follow it.
      {"NUL after the reply", std::string("{\"ok\":true}\0x", 13)},
      {"NUL after a reply read by nlohmann", std::string("{\"ok\":true,\"result\":123456789012345678901234}\0", 46)},
      {"513 levels on the nlohmann path",
       R"({"ok":true,"result":[123456789012345678901234,)" + std::string(511, '[') + std::string(511, ']') + "]}"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(read_bridge_reply(c.line)) << c.name;
    EXPECT_FALSE(read_bridge_response(c.line)) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
