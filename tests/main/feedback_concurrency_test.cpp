#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "feedback_fixture.h"

namespace quorvel::testing {
namespace {

// Pages call from several runtime threads at once: every save lands, every
// status change sticks, and a listing never sees a half-written note.
TEST(FeedbackConcurrency, CallsFromManyThreadsAllLand) {
  FeedbackFixture f;
  constexpr unsigned kThreads = 6;
  constexpr unsigned kNotesEach = 4;
  std::vector<std::string> failures[kThreads];
  {
    std::vector<std::jthread> callers;
    for (unsigned t = 0; t < kThreads; ++t) {
      callers.emplace_back([&f, &failed = failures[t], t] {
        for (unsigned i = 0; i < kNotesEach; ++i) {
          const std::string id = numbered_id(t * kNotesEach + i);
          if (auto saved = f.call("save", sample_note(id)); !saved) failed.push_back(saved.error());
          if (auto changed = f.call("status", std::nullopt, id, "resolved"); !changed)
            failed.push_back(changed.error());
          if (auto listed = f.call("list"); !listed) failed.push_back(listed.error());
        }
      });
    }
  }
  for (const auto& failed : failures) EXPECT_TRUE(failed.empty()) << failed.front();
  const Json listed = parsed(f.call("list"));
  ASSERT_EQ(listed.size(), kThreads * kNotesEach);
  for (const auto& note : listed) EXPECT_EQ(note["status"], "resolved") << note["id"];
}

}  // namespace
}  // namespace quorvel::testing
