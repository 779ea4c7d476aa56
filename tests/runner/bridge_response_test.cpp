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

// A reply whose whole text nests `levels` arrays and objects: the reply
// object itself and `levels - 1` arrays as its result.
std::string reply_nested(size_t levels) {
  return R"({"id":"native-1","ok":true,"result":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
         "}";
}

TEST(BridgeResponse, NestingIsBoundedBeforeTheValueIsBuilt) {
  struct Case {
    const char* name;
    std::string line;
    bool valid;
  };
  const Case cases[] = {
      {"512 levels", reply_nested(512), true},
      {"513 levels", reply_nested(513), false},
      // Reading, copying and dumping such a value would overflow the stack.
      {"150,000 levels", reply_nested(150'001), false},
      {"150,000 levels in the array form", "[\"native-1\",true," + std::string(150'000, '[') +
                                               std::string(150'000, ']') + ",null]",
       false},
      {"brackets inside a string", R"({"id":"native-1","ok":true,"result":")" + std::string(150'000, '[') + "\"}",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(read_bridge_response(c.line).has_value(), c.valid) << c.name;
}

}  // namespace
}  // namespace quorvel
