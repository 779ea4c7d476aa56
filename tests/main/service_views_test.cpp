/*
 * Tests for the functions that open, close and lay out the service web views ("service-login",
 * "studio", "studio-dev") inside the launcher window. ServiceFixture supplies a fake app with a
 * launcher window and a launcher view, and it records every shell call. The tests check which
 * calls are made and in what order, and where the views are placed. open_service_view takes the
 * app, a development flag, a flag that picks the sign-in view over the studio, and an optional
 * workspace. A view sits 85 logical units below the top and fills the rest of the window, never
 * less than 1 unit high.
 */
#include "main/service_views.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/origins.h"
#include "runner/identifier_rules.h"
#include "service_fixture.h"

namespace quorvel::testing {
namespace {

using Calls = std::vector<std::string>;
// Every expected service URL is this origin followed by a path.
const std::string kService(SERVICE_ORIGIN);
// The development flag is refused with this exact text before any shell call is made.
const std::string kDevelopment = "Local development is unavailable in release builds.";

using ServiceViews = ServiceFixture;

// A scale of 2 turns the 2560x1720 physical size into 1280x860 logical, so the studio goes at y 85
// and gets height 860 - 85 = 775.
TEST_F(ServiceViews, CreatesTheStudioBelowTheLauncherBar) {
  window->set_scale_factor(2.0);
  window->set_inner_size({2560, 1720});
  // The third argument false selects the studio. The workspace reaches only its init script.
  ASSERT_TRUE(open_service_view(*app, false, false, "ws-1"));

  auto studio = view("studio");
  ASSERT_TRUE(studio);
  EXPECT_EQ(studio->spec.url, kService + "/marketing");
  // The init script is rebuilt from the same scripts, development flag and workspace, so any
  // change to how it is assembled shows up here.
  EXPECT_EQ(studio->spec.init_script, service_init_script(small_scripts(), false, "ws-1"));
  EXPECT_TRUE(studio->spec.on_navigation && studio->spec.on_new_window);
  EXPECT_EQ(studio->position(), (LogicalPosition{0, 85}));
  EXPECT_EQ(studio->size(), (LogicalSize{1280, 775}));
  // Focus must be the last shell call, after the view is added and placed.
  EXPECT_EQ(app->calls().back(), "studio.set_focus");
}

// Height is the logical inner height minus 85, clamped to at least 1. Width is the logical inner
// width with no clamp, so a 0x0 window gives {0, 1}.
TEST_F(ServiceViews, HeightNeverDropsBelowOne) {
  struct Case {
    PhysicalSize inner;
    double scale;
    LogicalSize expected;
  } cases[] = {
      {{1280, 860}, 1.0, {1280, 775}},
      {{1000, 171}, 2.0, {500, 1}},  // 85.5 logical: 0.5 left, still shown as 1
      {{800, 170}, 2.0, {400, 1}},
      {{800, 85}, 1.0, {800, 1}},
      {{800, 40}, 1.0, {800, 1}},
      {{0, 0}, 1.0, {0, 1}},
      {{1001, 901}, 1.5, {1001 / 1.5, 901 / 1.5 - 85}},
  };
  for (const auto& c : cases) {
    // SetUp is run again for each case so that no view from an earlier case exists; otherwise the
    // open would only show that view and not size a new one.
    SetUp();
    window->set_inner_size(c.inner);
    window->set_scale_factor(c.scale);
    // The sign-in view is opened here because its size follows the same rule as the studio's.
    ASSERT_TRUE(open_service_view(*app, false, true, std::nullopt));
    const auto size = view("service-login")->size();
    // EXPECT_DOUBLE_EQ allows for fractional sizes, as in the last case: 1001 / 1.5 ≈ 667.33 wide
    // and 901 / 1.5 - 85 ≈ 515.67 high.
    EXPECT_DOUBLE_EQ(size.width, c.expected.width) << c.inner.height;
    EXPECT_DOUBLE_EQ(size.height, c.expected.height) << c.inner.height;
  }
}

// existing() places a view under the launcher without going through the code under test.
TEST_F(ServiceViews, CreatingOneServiceViewClosesTheOther) {
  existing("service-login", kService + "/sign-in");
  ASSERT_TRUE(open_studio_view(*app, false, "ws-1"));
  EXPECT_FALSE(view("service-login"));
  EXPECT_EQ(view("studio")->spec.init_script, service_init_script(small_scripts(), false, "ws-1"));

  // The sign-in view never carries the workspace, even when one is passed.
  ASSERT_TRUE(open_service_view(*app, false, true, "ws-1"));
  EXPECT_FALSE(view("studio"));
  EXPECT_EQ(view("service-login")->spec.url, kService + "/sign-in");
  // The absence of the workspace key in the script shows that the workspace was dropped for the
  // sign-in view.
  EXPECT_EQ(view("service-login")->spec.init_script.find("marketing-workspace-id"), std::string::npos);
}

// A second open of an open view makes only a show and a focus. The new workspace "ws-2" is ignored
// and the init script is left as it was.
TEST_F(ServiceViews, AnExistingViewIsOnlyShownAndFocused) {
  ASSERT_TRUE(open_service_view(*app, false, false, "ws-1"));
  auto studio = view("studio");
  const auto script = studio->spec.init_script;
  app->clear_calls();
  ASSERT_TRUE(open_service_view(*app, false, false, "ws-2"));
  EXPECT_EQ(app->calls(), (Calls{"studio.show", "studio.set_focus"}));
  EXPECT_EQ(view("studio"), studio);
  EXPECT_EQ(studio->spec.init_script, script);
}

// If show fails, focus is never tried. In both cases the error text passes through unchanged and
// the studio view stays in place.
TEST_F(ServiceViews, ExistingViewFailures) {
  existing("studio");
  for (const auto& [call, expected_calls] : {std::pair{"studio.show", Calls{"studio.show"}},
                                             std::pair{"studio.set_focus", Calls{"studio.show", "studio.set_focus"}}}) {
    app->clear_calls();
    app->clear_failures();
    app->fail_call(call, "shell says no");
    EXPECT_EQ(open_service_view(*app, false, false, std::nullopt), fail("shell says no")) << call;
    EXPECT_EQ(app->calls(), expected_calls) << call;
    EXPECT_TRUE(view("studio"));
  }
}

// Each refusal must happen before any shell call, so no view is closed or created. "Work Space"
// and the empty string break the identifier rules.
TEST_F(ServiceViews, RefusesBeforeTouchingAnyView) {
  existing("service-login");
  struct Case {
    std::function<Status()> act;
    std::string message;
  } cases[] = {
      {[&] { return open_service_view(*app, true, false, std::nullopt); }, kDevelopment},
      {[&] { return open_service_view(*app, true, true, std::nullopt); }, kDevelopment},
      {[&] { return open_studio_view(*app, true, std::nullopt); }, kDevelopment},
      {[&] { return open_studio_view(*app, false, "Work Space"); }, std::string(kRunnerIdMessage)},
      {[&] { return open_studio_view(*app, false, ""); }, std::string(kRunnerIdMessage)},
  };
  for (const auto& c : cases) {
    app->clear_calls();
    EXPECT_EQ(c.act(), fail(c.message));
    EXPECT_EQ(app->calls(), Calls{});
    EXPECT_TRUE(view("service-login"));
    EXPECT_FALSE(view("studio"));
    EXPECT_FALSE(view("studio-dev"));
  }
}

// A missing launcher window is reported only after the development check; the second call still
// returns the development text.
TEST(ServiceViewsWithoutWindow, MissingLauncherWindow) {
  auto app = FakeApp::create();
  app->manage(std::make_shared<ServiceScripts>(small_scripts()));
  EXPECT_EQ(open_service_view(*app, false, false, std::nullopt), fail("Missing app window"));
  EXPECT_EQ(open_studio_view(*app, true, std::nullopt), fail(kDevelopment));
}

// Without managed ServiceScripts the open fails before the existing sign-in view is closed. Only a
// non-empty error is required.
TEST(ServiceViewsWithoutScripts, OpenNothingAndCloseNothing) {
  auto bare = FakeApp::create();
  bare->add_window("launcher");
  bare->add_webview("launcher", "service-login", kService + "/sign-in");
  const auto result = open_service_view(*bare, false, false, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_TRUE(bare->get_webview("service-login"));
  EXPECT_FALSE(bare->get_webview("studio"));
}

// These cases show the order of creation: close the other view, read the scale, read the inner
// size, add the child, then focus. A failure before the close leaves the sign-in view; a failure
// at focus leaves the new studio in place.
TEST_F(ServiceViews, CreationFailures) {
  struct Case {
    std::string failing;
    bool login_left_open;
    bool studio_created;
  } cases[] = {
      {"service-login.close", true, false},  {"launcher.scale_factor", false, false},
      {"launcher.inner_size", false, false}, {"launcher.add_child", false, false},
      {"studio.set_focus", false, true},
  };
  for (const auto& c : cases) {
    SetUp();
    existing("service-login", kService + "/sign-in");
    app->fail_call(c.failing, "broken: " + c.failing);
    EXPECT_EQ(open_studio_view(*app, false, "ws-1"), fail("broken: " + c.failing));
    EXPECT_EQ(static_cast<bool>(view("service-login")), c.login_left_open) << c.failing;
    EXPECT_EQ(static_cast<bool>(view("studio")), c.studio_created) << c.failing;
  }
}

// Views are closed in a fixed label order, not in the order they were created, and the launcher
// itself is untouched. With nothing open, the call succeeds and makes no shell calls.
TEST_F(ServiceViews, CloseGoesThroughTheThreeLabelsInOrder) {
  existing("studio-dev");
  existing("studio");
  existing("service-login");
  ASSERT_TRUE(close_service_views(*app));
  EXPECT_EQ(app->calls(), (Calls{"service-login.close", "studio.close", "studio-dev.close"}));
  EXPECT_FALSE(launcher->closed());

  app->clear_calls();
  ASSERT_TRUE(close_service_views(*app));
  EXPECT_EQ(app->calls(), Calls{});
}

// The first failed close stops the pass. Views already closed stay closed, and later labels are
// left open.
TEST_F(ServiceViews, CloseStopsAtTheFirstFailure) {
  existing("service-login");
  existing("studio");
  existing("studio-dev");
  app->fail_call("service-login.close", "cannot close");
  EXPECT_EQ(close_service_views(*app), fail("cannot close"));
  EXPECT_EQ(app->calls(), (Calls{"service-login.close"}));
  EXPECT_TRUE(view("studio") && view("studio-dev"));

  app->clear_failures();
  app->clear_calls();
  app->fail_call("studio.close", "cannot close studio");
  EXPECT_EQ(close_service_views(*app), fail("cannot close studio"));
  EXPECT_EQ(app->calls(), (Calls{"service-login.close", "studio.close"}));
  EXPECT_FALSE(view("service-login"));
  EXPECT_TRUE(view("studio-dev"));
}

// Only resize and scale-change events place the service views. Both children get y 85 and a height
// of 700 - 85 = 615, while the launcher view is never given bounds.
TEST_F(ServiceViews, RelayoutOnResizeAndScaleOnly) {
  auto studio = existing("studio");
  auto other = existing("studio-dev");
  window->set_inner_size({1000, 700});
  const struct {
    WindowEventKind event;
    bool placed;
  } cases[] = {
      {WindowEventKind::resized, true},          {WindowEventKind::scale_factor_changed, true},
      {WindowEventKind::focused, false},         {WindowEventKind::moved, false},
      {WindowEventKind::close_requested, false}, {WindowEventKind::destroyed, false},
      {WindowEventKind::other, false},
  };
  for (const auto& c : cases) {
    app->clear_calls();
    relayout_service_views(*window, c.event);
    if (!c.placed) {
      EXPECT_EQ(app->calls(), Calls{});
      continue;
    }
    for (const auto& v : {studio, other}) {
      EXPECT_EQ(v->position(), (LogicalPosition{0, 85}));
      EXPECT_EQ(v->size(), (LogicalSize{1000, 615}));
    }
    for (const auto& call : app->calls()) EXPECT_FALSE(call.starts_with("launcher.set_bounds")) << call;
    EXPECT_EQ(launcher->size(), (LogicalSize{}));
  }
}

// A 50-high window gives a clamped height of 1. Any failure is printed once to standard error and
// stops the pass, so the second view is never placed until a later resize succeeds.
TEST_F(ServiceViews, RelayoutFailuresAreReportedAndStop) {
  auto first = existing("service-login");
  auto second = existing("studio");
  window->set_inner_size({900, 50});
  for (const auto& [failing, first_placed] :
       {std::pair{"launcher.scale_factor", false}, std::pair{"launcher.inner_size", false},
        std::pair{"service-login.set_bounds", false}}) {
    app->clear_failures();
    app->fail_call(failing, "gone");
    ::testing::internal::CaptureStderr();
    relayout_service_views(*window, WindowEventKind::resized);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to resize service: gone\n") << failing;
    EXPECT_EQ(first->size() == (LogicalSize{900, 1}), first_placed) << failing;
    EXPECT_EQ(second->size(), (LogicalSize{})) << failing;
  }
  app->clear_failures();
  relayout_service_views(*window, WindowEventKind::resized);
  EXPECT_EQ(second->size(), (LogicalSize{900, 1}));
}


// Logins and closes arrive on worker threads one after another: opening a view
// that another call has just opened only shows it, and closing never closes a
// view twice.
TEST_F(ServiceViews, ConcurrentOpensAndClosesNeverCollide) {
  // The inner size is set once so that every open has valid bounds throughout the run.
  window->set_inner_size({1280, 860});
  std::atomic<int> failures{0};
  std::string first_failure;
  std::mutex failure_mutex;
  std::atomic<bool> go{false};
  {
    std::vector<std::jthread> callers;
    for (int t = 0; t < 6; ++t) {
      callers.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 2'000; ++i) {
          // The thread number modulo 3 picks the job: 0 opens the sign-in view, 1 opens the studio
          // and 2 closes all views. The braces pass no workspace.
          const Status done = (t % 3 == 2) ? close_service_views(*app) : open_service_view(*app, false, t % 3 == 0, {});
          if (done) continue;
          // Post-increment lets only the first failing call record its text, and the mutex guards
          // that write.
          if (failures++ == 0) {
            std::lock_guard hold(failure_mutex);
            first_failure = done.error();
          }
        }
      });
    }
    // Setting the flag releases the threads spinning on it together, so their calls overlap as
    // much as possible.
    go = true;
  }
  // The jthreads were joined when the inner block ended, so the count and the recorded text are
  // final when read here.
  EXPECT_EQ(failures.load(), 0) << first_failure;
}

}  // namespace
}  // namespace quorvel::testing
