#include "main/run_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/runner_host.h"
#include "support/fake_shell.h"

namespace quorvel {
namespace {

using testing::FakeApp;
using Calls = std::vector<std::string>;

TEST(SecondInstance, BringsTheLauncherWindowForward) {
  struct Case {
    std::string failing;
    Calls calls;
    std::string stderr_text;
  } cases[] = {
      {"", {"launcher.show", "launcher.set_focus"}, ""},
      // Focus is given only after the window has been shown.
      {"launcher.show", {"launcher.show"}, "Focus failed: no display\n"},
      {"launcher.set_focus", {"launcher.show", "launcher.set_focus"}, "Focus failed: no display\n"},
  };
  for (const auto& c : cases) {
    auto app = FakeApp::create();
    app->add_window("launcher");
    if (!c.failing.empty()) app->fail_call(c.failing, "no display");
    ::testing::internal::CaptureStderr();
    on_second_instance(*app);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text) << c.failing;
    EXPECT_EQ(app->calls(), c.calls) << c.failing;
  }
}

TEST(SecondInstance, WithoutALauncherWindowDoesNothing) {
  auto app = FakeApp::create();
  app->add_window("other");
  ::testing::internal::CaptureStderr();
  on_second_instance(*app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(app->calls(), Calls{});
}

TEST(ShellEvent, IgnoresOtherEventsAndAMissingRunnerHost) {
  auto bare = FakeApp::create();
  for (const auto event : {ShellEvent::ready, ShellEvent::exit_requested, ShellEvent::exit}) {
    on_shell_event(*bare, event);
  }
  // Only where the notes are is looked up, at start.
  EXPECT_EQ(bare->calls(), Calls{"app.app_data_dir"});

  // The ready event leaves the bridge lock alone: a holder keeps it and the
  // handler returns at once.
  auto app = FakeApp::create();
  auto host = std::make_shared<RunnerHost>(RunnerPaths{}, "device-1");
  app->manage(host);
  auto held = host->bridge.lock();
  ASSERT_TRUE(held.has_value());
  on_shell_event(*app, ShellEvent::ready);
  EXPECT_FALSE(host->bridge.is_poisoned());
}

}  // namespace
}  // namespace quorvel
