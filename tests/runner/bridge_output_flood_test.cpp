// What output nobody awaits can cost: a child floods the reader with short
// lines through a real pipe while no reply is taken, and this process's peak
// memory is read from the kernel. Each case runs in a process of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/signals.h"
#include "runner/bridge_output.h"
#include "support/process_status.h"

namespace quorvel {
namespace {

// Sanitizers keep shadow memory beside every byte the program touches.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kShadowFactor = 5;
#elif defined(__SANITIZE_ADDRESS__)
constexpr size_t kShadowFactor = 3;
#else
constexpr size_t kShadowFactor = 1;
#endif

struct Flood {
  const char* name;
  const char* line;  // written again and again, each time followed by a newline
};

void PrintTo(const Flood& flood, std::ostream* out) { *out << flood.name << " lines"; }

class BridgeOutputFlood : public ::testing::TestWithParam<Flood> {};

// Two million lines: without a bound per frame, hundreds of megabytes queued.
TEST_P(BridgeOutputFlood, UnawaitedShortLinesStayWithinAFewFrameLimits) {
  ignore_sigpipe();
  ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", "yes \"$0\" | head -n 2000000", GetParam().line};
  spec.stdout_mode = ChildStdio::pipe;
  // The peak so far is set back to what the process holds now, so that an
  // earlier test's peak in the same process does not count.
  std::ofstream("/proc/self/clear_refs") << "5";
  const size_t before = testing::process_status_bytes("VmRSS");
  auto child = spawn_child(spec);
  ASSERT_TRUE(child) << child.error();
  auto output = BridgeOutput::open(std::move(child->stdout_pipe()));
  ASSERT_TRUE(output) << output.error();
  std::thread reader(read_bridge_output, *output);

  for (int i = 0; i < 2000 && !(*output)->holding_back(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const size_t peak = testing::process_status_bytes("VmHWM");
  EXPECT_TRUE((*output)->holding_back()) << "the reader never stopped reading";
  EXPECT_LE(peak - std::min(peak, before), 8 * RUNNER_FRAME_LIMIT * kShadowFactor);
  EXPECT_LE((*output)->unasked_bytes(), 2 * RUNNER_FRAME_LIMIT);

  (*output)->drop();
  reader.join();
  (void)child->wait();
}

INSTANTIATE_TEST_SUITE_P(Lines, BridgeOutputFlood,
                         ::testing::Values(Flood{"blank", ""}, Flood{"one_byte", "x"}, Flood{"ten_bytes", "0123456789"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
