#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/signals.h"

namespace quorvel {
namespace {

struct Arrival {
  int signal;
  bool ignored_at_start;
  bool reported;  // else it keeps doing what it did before: here, nothing
};

class ExitSignalsTest : public ::testing::TestWithParam<Arrival> {};

// Each exit signal is reported instead of ending the process; one that was
// ignored at start (nohup ignores SIGHUP) stays ignored. Afterwards each
// signal does what it did before.
TEST_P(ExitSignalsTest, ReportsWhatArrives) {
  const Arrival arrival = GetParam();
  struct sigaction before {}, ignore {}, after {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(arrival.signal, arrival.ignored_at_start ? &ignore : nullptr, &before), 0);
  {
    auto caught = ExitSignals::catch_them();
    ASSERT_TRUE(caught) << caught.error();
    EXPECT_FALSE(caught->take());
    ASSERT_EQ(::raise(arrival.signal), 0);
    EXPECT_EQ(caught->take(), arrival.reported);
    EXPECT_FALSE(caught->take());
  }
  ASSERT_EQ(::sigaction(arrival.signal, &before, &after), 0);
  if (arrival.ignored_at_start) {
    EXPECT_EQ(after.sa_handler, SIG_IGN);
  } else {
    EXPECT_EQ(after.sa_handler, SIG_DFL);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, ExitSignalsTest,
                         ::testing::Values(Arrival{SIGHUP, false, true}, Arrival{SIGINT, false, true},
                                           Arrival{SIGQUIT, false, true}, Arrival{SIGTERM, false, true},
                                           Arrival{SIGHUP, true, false}),
                         [](const auto& info) {
                           return std::string("SIG") + sigabbrev_np(info.param.signal) +
                                  (info.param.ignored_at_start ? "IgnoredAtStart" : "");
                         });

}  // namespace
}  // namespace quorvel
