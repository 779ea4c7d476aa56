// A bridge that writes without end, before a request or after it, holds no
// request past its reply limit: flooding_bridge.mjs stands in for the bridge.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "runner/bridge_process.h"
#include "runner/runner_request.h"
#include "support/runner_fixture.h"

namespace quorvel {
namespace {

using testing::kTimedOut;
using testing::limits_with;
using testing::outcome;
using testing::process_gone;
using testing::request_in_line;
using testing::RunnerFixture;
using namespace std::chrono_literals;

void use_flooding_bridge(const RunnerFixture& f, const std::string& line, const std::string& from) {
  std::filesystem::remove(f.host->bridge_script);
  std::filesystem::create_symlink(std::filesystem::path(QUORVEL_TEST_SUPPORT_DIR) / "flooding_bridge.mjs",
                                  f.host->bridge_script);
  std::ofstream(f.host->runner_root / "flood.json") << Json{{"line", line}, {"from", from}}.dump();
}

TEST(BridgeFlood, ARequestEndsAtItsReplyLimitWhateverTheBridgeWrites) {
  // Long enough for a fresh bridge to answer its first request on a busy machine.
  constexpr auto kLimit = 3s;
  // Well past the limit, yet far short of the time a request took while it
  // looked at each frame the bridge wrote.
  constexpr auto kMargin = 1500ms;
  const std::string invalid = "error: Runner bridge returned invalid JSON.";
  const std::string timed_out = "error: " + kTimedOut;
  const std::string other_id = R"({"id":"other","ok":true,"result":1})";
  struct Case {
    const char* name;
    std::string line;
    const char* from;
    // A blank line read after the request is written fails the wait at once;
    // one still being dropped at the limit times it out.
    std::vector<std::string> outcomes;
  };
  const std::vector<Case> cases = {
      {"blank lines before the request", "", "after_reply", {timed_out, invalid}},
      {"replies to other ids before the request", other_id, "after_reply", {timed_out}},
      {"blank lines after the request", "", "instead_of_reply", {invalid}},
      {"replies to other ids after the request", other_id, "instead_of_reply", {timed_out}},
  };
  for (const auto& c : cases) {
    RunnerFixture f(limits_with(kLimit, 500ms));
    use_flooding_bridge(f, c.line, c.from);
    ASSERT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), R"("first")") << c.name;
    if (std::string(c.from) == "after_reply") {
      // The flood is under way: the reader has stopped reading it.
      const auto output = (**f.host->bridge.lock())->replies;
      for (int i = 0; i < 1000 && !output->holding_back(); ++i) std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(output->holding_back()) << c.name;
    }
    const auto started = std::chrono::steady_clock::now();
    auto request = std::async(std::launch::async, [&] {
      auto result = outcome(request_in_line(*f.host, "setup", Json::object()));
      return std::make_pair(result, std::chrono::steady_clock::now() - started);
    });
    if (request.wait_for(kLimit + kMargin) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": the request outlived its limit";
      // Ending the bridge ends its output, and with it the request.
      ::kill(f.starts().back()["pid"].get<pid_t>(), SIGKILL);
    }
    const auto [result, took] = request.get();
    EXPECT_LE(took, kLimit + kMargin) << c.name;
    EXPECT_TRUE(std::find(c.outcomes.begin(), c.outcomes.end(), result) != c.outcomes.end())
        << c.name << ": " << result;
    if (result == timed_out) {
      EXPECT_GE(took, kLimit) << c.name;
      EXPECT_TRUE(process_gone(f.starts().back()["pid"].get<pid_t>())) << c.name;
      EXPECT_FALSE(**f.host->bridge.lock()) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvel
