#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runner/runner_request.h"
#include "support/runner_fixture.h"

namespace quorvel {
namespace {

using testing::in_bridge_line;
using testing::request_in_line;
using testing::RunnerFixture;

// Commands run on several runtime threads at once: they share one bridge, one
// request at a time, and each caller gets the reply to its own request.
TEST(RunnerConcurrency, OperationsFromManyThreadsEachGetTheirOwnReply) {
  RunnerFixture f;
  constexpr int kThreads = 6;
  constexpr int kEach = 5;
  std::vector<std::string> wrong[kThreads];
  {
    std::vector<std::jthread> callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.emplace_back([&f, &mine = wrong[t], t] {
        for (int i = 0; i < kEach; ++i) {
          const int n = t * 100 + i;
          auto result = request_in_line(*f.host, "setup", Json{{"n", n}});
          if (!result) {
            mine.push_back(result.error());
          } else if ((*result)["input"]["n"] != n) {
            mine.push_back(std::to_string(n) + " got " + result->dump());
          }
        }
      });
    }
  }
  for (const auto& mine : wrong) EXPECT_TRUE(mine.empty()) << mine.front();
  EXPECT_EQ(f.received().size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(f.starts().size(), 1u);
}

}  // namespace
}  // namespace quorvel
