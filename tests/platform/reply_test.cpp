/*
 * Tests Reply, a copyable handle whose copies share one answer callback. The first resolve or
 * reject delivers and returns true, later ones return false, and a reply dropped unanswered
 * delivers a rejection of its own. Resolved JSON is sent as text, with keys sorted for Json and
 * kept in insertion order for OrderedJson, and bytes that are not UTF-8 are replaced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/command.h"

namespace quorvel {
namespace {

TEST(Reply, TakesExactlyOneAnswer) {
  std::vector<CommandAnswer> got;
  Reply reply([&](CommandAnswer answer) { got.push_back(std::move(answer)); });
  Reply copy = reply;
  // The copy answers first, so the original's later reject returns false even though it is a
  // different object.
  EXPECT_TRUE(copy.resolve(Json{{"b", 1}, {"a", 2}}));
  EXPECT_FALSE(reply.reject("late"));
  EXPECT_TRUE(reply.answered());
  ASSERT_EQ(got.size(), 1u);
  // Json writes object keys in sorted order, as the expected text shows, whatever order they were
  // given in.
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
  {
    Reply reply([&](CommandAnswer answer) { got.push_back(std::move(answer)); });
  }
  ASSERT_EQ(got.size(), 1u);
  // The drop-time answer is an error with non-empty text, so a caller waiting on the callback
  // always gets some answer.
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

// A job's resume and a time-out may answer the same call on two threads at once.
TEST(Reply, AnswersRacingOnManyThreadsDeliverOne) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> delivered{0};
    Reply reply([&](CommandAnswer) { ++delivered; });
    std::atomic<int> won{0};
    std::latch start(8);
    {
      std::vector<std::jthread> racers;
      for (int i = 0; i < 8; ++i) {
        // Each racer captures its own copy, so separate copies race rather than one shared object;
        // the latch releases all eight at once.
        racers.emplace_back([&, copy = reply, i] {
          start.arrive_and_wait();
          won += i % 2 ? copy.reject("late") : copy.resolve(Json(i));
        });
      }
    }
    // Leaving the scope above joined every jthread. Resetting the original drops the last copy,
    // and delivered staying at 1 shows that dropping an answered reply adds nothing.
    reply = Reply();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(delivered.load(), 1);
  }
}

}  // namespace
}  // namespace quorvel
