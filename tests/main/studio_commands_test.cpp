/*
 * Tests for the open_studio and reload_studio commands sent through dispatch_command. The fixture
 * adds a TaskRuntime and a RunnerHost whose saved studio selection starts as
 * "old-ws"/"old-profile". call() dispatches as the page would, waits for the runtime to go idle,
 * and returns the answer as text. The cases fix the order of checks: the runner host is taken
 * first, then the arguments are decoded, then the caller is checked; the selection is stored
 * before the view is opened. Only the launcher view, at the local index URL, may call these
 * commands.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "main/dispatch_command.h"
#include "config/origins.h"
#include "platform/task_runtime.h"
#include "runner/identifier_rules.h"
#include "runner/runner_host.h"
#include "service_fixture.h"

namespace quorvel::testing {
namespace {

using Calls = std::vector<std::string>;
using Selection = std::optional<StudioSelection>;
const std::string kService(SERVICE_ORIGIN);
// The rule message for identifiers that break the runner's naming rules.
const std::string kRuleMessage(kRunnerIdMessage);
const std::string kDevelopment = "Local development is unavailable in release builds.";
// The rejection given to any caller other than the launcher at the local index URL.
const std::string kLauncherOnlyText = "This command is available only in the desktop launcher.";

// Two selections are equal when both are empty or both hold the same workspace and profile.
bool same(const Selection& a, const Selection& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->workspace_id == b->workspace_id && a->profile_id == b->profile_id);
}

class StudioCommands : public ServiceFixture {
 protected:
  // SetUp is re-run per case, so each case gets a new runtime and host and the selection goes back
  // to the old pair.
  void SetUp() override {
    ServiceFixture::SetUp();
    runtime = std::make_shared<TaskRuntime>();
    app->manage(runtime);
    host = std::make_shared<RunnerHost>(RunnerPaths{}, "device-1");
    app->manage(host);
    set_selection(StudioSelection{"old-ws", "old-profile"});
  }
  // Waiting here keeps queued tasks from running after the fixture is gone.
  void TearDown() override { runtime->wait_idle(); }

  // Runs a command through the dispatcher as the page would, and waits for its answer.
  // Resolved answers as their JSON text, rejections as "rejected: <text>".
  std::string call(const std::string& command, Json args, std::shared_ptr<WebView> caller = nullptr) {
    std::promise<CommandAnswer> answered;
    auto answer = answered.get_future();
    CommandCall c{command, caller ? caller : launcher, app, std::move(args),
                  Reply([&answered](CommandAnswer a) { answered.set_value(std::move(a)); })};
    // Dispatch must claim the command at once; the answer only arrives after the runtime has run
    // the task.
    EXPECT_EQ(dispatch_command(std::move(c)), Dispatch::handled);
    runtime->wait_idle();
    const auto got = answer.get();
    return got ? got->text : "rejected: " + got.error();
  }

  // lock() gives a possibly empty guard; the double dereference reaches the stored optional
  // selection.
  Selection selection() { return **host->studio_selection.lock(); }
  void set_selection(Selection value) { **host->studio_selection.lock() = std::move(value); }

  std::shared_ptr<TaskRuntime> runtime;
  std::shared_ptr<RunnerHost> host;
};

// A command that resolves with no value answers with the JSON text "null".
const std::string kNull = "null";
std::string rejected(const std::string& text) { return "rejected: " + text; }

TEST_F(StudioCommands, OpenStudioStoresTheSelectionThenOpens) {
  const Selection old = StudioSelection{"old-ws", "old-profile"};
  const Selection pair = StudioSelection{"ws-1", "profile-1"};
  enum class Studio { none, plain, with_ws1 };
  struct Case {
    Json args;
    std::string answer;
    Selection selection;
    Studio studio;
  } cases[] = {
      {{{"development", false}}, kNull, std::nullopt, Studio::plain},
      {{{"development", false}, {"workspaceId", nullptr}, {"profileId", nullptr}}, kNull, std::nullopt, Studio::plain},
      {{{"development", false}, {"workspaceId", "ws-1"}}, kNull, std::nullopt, Studio::with_ws1},
      {{{"development", false}, {"workspaceId", "ws-1"}, {"profileId", "profile-1"}, {"extra", 1}},
       kNull,
       pair,
       Studio::with_ws1},
      {{{"development", false}, {"profileId", "profile-1"}},
       rejected("Missing workspace for Chrome profile"),
       old,
       Studio::none},
      {{{"development", false}, {"workspaceId", "WS"}, {"profileId", "profile-1"}},
       rejected(kRuleMessage),
       old,
       Studio::none},
      {{{"development", false}, {"workspaceId", "ws-1"}, {"profileId", ""}}, rejected(kRuleMessage), old, Studio::none},
      {{{"development", false}, {"workspaceId", ""}}, rejected(kRuleMessage), std::nullopt, Studio::none},
      {{{"development", false}, {"workspaceId", "Bad Id"}}, rejected(kRuleMessage), std::nullopt, Studio::none},
      {{{"development", true}, {"workspaceId", "ws-1"}, {"profileId", "profile-1"}},
       rejected(kDevelopment),
       pair,
       Studio::none},
      {{{"development", true}}, rejected(kDevelopment), std::nullopt, Studio::none},
      {{{"workspaceId", "ws-1"}},
       rejected("invalid args `development` for command `open_studio`: "
                "command open_studio missing required key development"),
       old,
       Studio::none},
      {{{"development", "no"}},
       rejected("invalid args `development` for command `open_studio`: "
                "invalid type: string \"no\", expected a boolean"),
       old,
       Studio::none},
      {{{"development", false}, {"profileId", 7}},
       rejected("invalid args `profileId` for command `open_studio`: invalid type: integer `7`, expected a string"),
       old,
       Studio::none},
  };
  for (const auto& c : cases) {
    SetUp();
    existing("service-login", kService + "/sign-in");
    // Each case starts with the sign-in view open. A successful open replaces it with the studio.
    EXPECT_EQ(call("open_studio", c.args), c.answer) << c.args;
    EXPECT_TRUE(same(selection(), c.selection)) << c.args;
    auto studio = view("studio");
    EXPECT_EQ(static_cast<bool>(studio), c.studio != Studio::none) << c.args;
    // A refused call leaves the sign-in view open.
    EXPECT_EQ(static_cast<bool>(view("service-login")), c.studio == Studio::none) << c.args;
    if (!studio) continue;
    // The studio's script carries "ws-1" only when a workspace was passed, whatever happened to
    // the selection.
    const auto workspace = c.studio == Studio::with_ws1 ? std::optional<std::string>("ws-1") : std::nullopt;
    EXPECT_EQ(studio->spec.init_script, service_init_script(small_scripts(), false, workspace)) << c.args;
  }
}

// The selection is written before the view is made, so a failed add_child still leaves the new
// pair.
TEST_F(StudioCommands, SelectionIsStoredEvenWhenTheViewFailsToOpen) {
  app->fail_call("launcher.add_child", "no room");
  EXPECT_EQ(call("open_studio", {{"development", false}, {"workspaceId", "ws-2"}, {"profileId", "p-2"}}),
            rejected("no room"));
  EXPECT_TRUE(same(selection(), StudioSelection{"ws-2", "p-2"}));
}

// Reopening an open studio stores the new selection but only shows and focuses the view. The
// "launcher.url" call is the caller check.
TEST_F(StudioCommands, OpenStudioOnAnOpenStudioOnlyShowsAndFocuses) {
  ASSERT_EQ(call("open_studio", {{"development", false}, {"workspaceId", "ws-1"}}), kNull);
  auto studio = view("studio");
  const auto script = studio->spec.init_script;
  app->clear_calls();
  ASSERT_EQ(call("open_studio", {{"development", false}, {"workspaceId", "ws-2"}, {"profileId", "p-2"}}), kNull);
  EXPECT_TRUE(same(selection(), StudioSelection{"ws-2", "p-2"}));
  EXPECT_EQ(app->calls(), (Calls{"launcher.url", "studio.show", "studio.set_focus"}));
  EXPECT_EQ(view("studio"), studio);
  EXPECT_EQ(studio->spec.init_script, script);
}

// A poisoned lock is reported with its own text, and no view is made.
TEST_F(StudioCommands, PoisonedSelectionOpensNothing) {
  {
    auto held = host->studio_selection.lock();
    held->poison();
  }
  EXPECT_EQ(call("open_studio", {{"development", false}}), rejected("Profile selection unavailable"));
  EXPECT_FALSE(view("studio"));
}

TEST_F(StudioCommands, WithoutARunnerHostOnlyOpenStudioIsRefused) {
  // Managing a null host replaces the real one. With an empty argument object, the host error, and
  // not a decode error, shows that the host is checked first.
  app->manage(std::shared_ptr<RunnerHost>());
  existing("service-login", kService + "/sign-in");
  // The host is taken before the arguments are decoded.
  EXPECT_EQ(call("open_studio", Json::object()), rejected("Runner host is unavailable"));
  EXPECT_TRUE(view("service-login"));
  EXPECT_FALSE(view("studio"));
  // reload_studio neither reads nor writes the selection, so it needs no host.
  EXPECT_EQ(call("reload_studio", Json::object()), kNull);
  EXPECT_TRUE(view("studio"));
}

TEST_F(StudioCommands, OnlyTheLauncherPageMayCall) {
  auto studio = existing("studio", kService + "/marketing");
  // A second view loaded with the local index URL is still refused, because the caller must be the
  // launcher view itself.
  auto stray = existing("launcher-copy", std::string(kLocalIndexUrl));
  struct Case {
    std::string command;
    Json args;
    std::shared_ptr<WebView> caller;
    std::function<void()> prepare;
    std::string answer;
  } cases[] = {
      {"open_studio", {{"development", false}}, studio, nullptr, rejected(kLauncherOnlyText)},
      {"open_studio", {{"development", false}}, stray, nullptr, rejected(kLauncherOnlyText)},
      {"open_studio",
       {{"development", false}},
       launcher,
       [&] { launcher->set_url("https://example.com/"); },
       rejected(kLauncherOnlyText)},
      {"open_studio",
       {{"development", false}},
       launcher,
       [&] { app->fail_call("launcher.url", "no url"); },
       rejected("no url")},
      // Arguments are decoded before the caller is looked at.
      {"open_studio", Json::object(), studio, nullptr,
       rejected("invalid args `development` for command `open_studio`: "
                "command open_studio missing required key development")},
      {"reload_studio", Json::object(), studio, nullptr, rejected(kLauncherOnlyText)},
      {"reload_studio", Json::object(), launcher, [&] { launcher->set_url("https://example.com/"); },
       rejected(kLauncherOnlyText)},
  };
  // The URL and the failures are reset before each case, and calls are cleared after prepare, so
  // only calls made by the dispatch are checked.
  for (auto& c : cases) {
    launcher->set_url(std::string(kLocalIndexUrl));
    app->clear_failures();
    if (c.prepare) c.prepare();
    app->clear_calls();
    EXPECT_EQ(call(c.command, c.args, c.caller), c.answer) << c.command << c.args;
    EXPECT_TRUE(same(selection(), StudioSelection{"old-ws", "old-profile"}));
    // A refused call reads at most a URL and leaves the selection as it was.
    for (const auto& made : app->calls()) EXPECT_TRUE(made.ends_with(".url")) << made;
  }
}

// With only the sign-in view open, reload_studio opens a new studio with no workspace and leaves
// the stored selection alone.
TEST_F(StudioCommands, ReloadStudioWithOnlyTheSignInOpenCreatesTheStudio) {
  existing("service-login", kService + "/sign-in");
  EXPECT_EQ(call("reload_studio", Json::object()), kNull);
  EXPECT_FALSE(view("service-login"));
  ASSERT_TRUE(view("studio"));
  EXPECT_EQ(view("studio")->spec.url, kService + "/marketing");
  EXPECT_EQ(view("studio")->spec.init_script, service_init_script(small_scripts(), false, std::nullopt));
  EXPECT_TRUE(same(selection(), StudioSelection{"old-ws", "old-profile"}));
}

// An open studio is reloaded in place: same view, same bounds. Its arguments are ignored.
TEST_F(StudioCommands, ReloadStudioReloadsAnOpenStudioInPlace) {
  ASSERT_EQ(call("open_studio", {{"development", false}, {"workspaceId", "ws-1"}}), kNull);
  auto studio = view("studio");
  const auto bounds = std::pair{studio->position(), studio->size()};
  app->clear_calls();
  EXPECT_EQ(call("reload_studio", {{"ignored", true}}), kNull);
  EXPECT_EQ(app->calls(), (Calls{"launcher.url", "studio.reload", "studio.set_focus"}));
  EXPECT_EQ(view("studio"), studio);
  EXPECT_EQ(std::pair(studio->position(), studio->size()), bounds);
}

// A failed reload stops before focus. Both failures come back with the shell's text.
TEST_F(StudioCommands, ReloadStudioFailures) {
  existing("studio", kService + "/marketing");
  for (const auto& [failing, made] :
       {std::pair{"studio.reload", Calls{"launcher.url", "studio.reload"}},
        std::pair{"studio.set_focus", Calls{"launcher.url", "studio.reload", "studio.set_focus"}}}) {
    app->clear_failures();
    app->clear_calls();
    app->fail_call(failing, "shell refused");
    EXPECT_EQ(call("reload_studio", Json::object()), rejected("shell refused")) << failing;
    EXPECT_EQ(app->calls(), made) << failing;
  }
}

}  // namespace
}  // namespace quorvel::testing
