#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command.h"

namespace quorvel {
namespace {

TEST(Reply, TakesExactlyOneAnswer) {
  std::vector<CommandAnswer> got;
  Reply reply([&](CommandAnswer answer) { got.push_back(std::move(answer)); });
  Reply copy = reply;
  EXPECT_TRUE(copy.resolve(Json{{"b", 1}, {"a", 2}}));
  EXPECT_FALSE(reply.reject("late"));
  EXPECT_TRUE(reply.answered());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->text, R"({"a":2,"b":1})");
}

TEST(Reply, RecordsKeepTheirDeclaredOrder) {
  std::vector<CommandAnswer> got;
  Reply reply([&](CommandAnswer answer) { got.push_back(std::move(answer)); });
  OrderedJson record;
  record["version"] = "0.2.0";
  record["platform"] = "linux";
  reply.resolve(record);
  EXPECT_EQ(got.at(0)->text, R"({"version":"0.2.0","platform":"linux"})");
}

TEST(Reply, DroppedUnansweredRejectsOnce) {
  std::vector<CommandAnswer> got;
  { Reply reply([&](CommandAnswer answer) { got.push_back(std::move(answer)); }); }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].has_value());
  EXPECT_FALSE(got[0].error().empty());
}

TEST(Reply, TextThatIsNotUtf8IsSentWithReplacementCharacters) {
  std::vector<CommandAnswer> got;
  Reply reply([&](CommandAnswer answer) { got.push_back(std::move(answer)); });
  EXPECT_NO_THROW(reply.resolve(Json{{"name", "note-\xFF.json"}}));
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].has_value());
  EXPECT_EQ(got[0]->text, "{\"name\":\"note-\xEF\xBF\xBD.json\"}");
}

}  // namespace
}  // namespace quorvel
