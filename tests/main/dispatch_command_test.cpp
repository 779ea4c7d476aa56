/*
 * Drives dispatch_command against a FakeApp with one launcher window and two views: the local
 * launcher page and the studio page on the service origin. It also holds a RunnerHost whose paths
 * do not exist. Answers records every reply a call receives. answer_of dispatches, waits for the
 * first answer, lets any TaskRuntime go idle and then requires exactly one answer, while rejection
 * also requires that answer to be a refusal and returns its text. The tests cover arrival-line
 * ordering, the app_info and focus_studio bodies with their caller checks and step order, the
 * order in which feedback_note decodes its arguments, and names dispatch must leave unhandled.
 */
#include "twenty_commands.h"
#include "main/dispatch_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/origins.h"
#include "feedback/feedback_messages.h"
#include "main/commands/command_bodies.h"
#include "main/commands/feedback_note.h"
#include "platform/platform_facts.h"
#include "platform/task_runtime.h"
#include "platform/url.h"
#include "runner/runner_host.h"
#include "support/fake_shell.h"

namespace quorvel {
namespace {

using testing::FakeApp;
using namespace std::chrono_literals;

const std::string kService = std::string(SERVICE_ORIGIN);
// The refusal texts of the launcher-only and studio-only caller checks, matched exactly.
const std::string kLauncherText = "This command is available only in the desktop launcher.";
const std::string kStudioText = "This command is available only in the authenticated Quorvel studio.";

// Every answer a call gets, in order.
struct Answers {
  // The mutex guards got and first because a reply may run on a task thread while the test thread
  // reads count().
  std::mutex mutex;
  std::vector<CommandAnswer> got;
  std::promise<CommandAnswer> first;

  // The reply captures this, so an Answers must outlive every reply it hands out. The got.empty()
  // check means first is set only once, since a promise accepts one value.
  Reply reply() {
    return Reply([this](CommandAnswer answer) {
      std::lock_guard hold(mutex);
      if (got.empty()) first.set_value(answer);
      got.push_back(std::move(answer));
    });
  }
  size_t count() {
    std::lock_guard hold(mutex);
    return got.size();
  }
};

class Dispatcher : public ::testing::Test {
 protected:
  // The studio view starts on the service origin at /w/1, and the launcher view starts on the
  // local index page. Tests move these URLs to exercise the caller checks.
  void SetUp() override {
    app_->add_window("launcher");
    app_->set_data_dir("/home/someone/.local/share/kr.quorvel.desktop");
    launcher_ = app_->add_webview("launcher", "launcher", std::string(kLocalIndexUrl));
    studio_ = app_->add_webview("launcher", "studio", kService + "/w/1");
    // Started commands take the registered RunnerHost before decoding anything.
    app_->manage(std::make_shared<RunnerHost>(
        RunnerPaths{"/nonexistent/runner", "/nonexistent/runner/browser-cache", "/nonexistent/node",
                    "/nonexistent/bridge.mjs", "/nonexistent/host.mjs", "/nonexistent/extension",
                    "/nonexistent/cli.js"},
        "device-1"));
  }
  // Waiting here keeps a task from touching the fixture's app or views after the test body has
  // returned.
  void TearDown() override {
    if (auto runtime = app_->state<TaskRuntime>()) runtime->wait_idle();
  }

  // Only tests that dispatch task commands or call wait_idle directly install a runtime; without
  // one, app_->state<TaskRuntime>() yields nothing.
  void with_runtime(size_t workers = 2) { app_->manage(std::make_shared<TaskRuntime>(workers)); }

  Dispatch dispatch(Answers& answers, std::string command, std::shared_ptr<WebView> view,
                    CommandArgs args = Json::object()) {
    return dispatch_command(CommandCall{std::move(command), std::move(view), app_, std::move(args), answers.reply()});
  }

  // The one answer of a call, waiting for a task if need be.
  CommandAnswer answer_of(std::string command, std::shared_ptr<WebView> view, CommandArgs args = Json::object()) {
    Answers answers;
    auto future = answers.first.get_future();
    EXPECT_EQ(dispatch(answers, command, std::move(view), std::move(args)), Dispatch::handled) << command;
    // A ten-second bound turns a call that never answers into a reported failure with an error
    // answer, instead of a hang.
    if (future.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << command << " never answered";
      return std::unexpected(std::string("no answer"));
    }
    // Waiting for the runtime before counting means a late second answer from a task would be
    // caught as a count of two.
    if (auto runtime = app_->state<TaskRuntime>()) runtime->wait_idle();
    EXPECT_EQ(answers.count(), 1u) << command;
    return future.get();
  }

  // When the call resolved, the EXPECT has already recorded a failure and an empty string is
  // returned.
  std::string rejection(std::string command, std::shared_ptr<WebView> view, CommandArgs args = Json::object()) {
    const auto answer = answer_of(command, std::move(view), std::move(args));
    EXPECT_FALSE(answer.has_value()) << command << " resolved with " << (answer ? answer->text : "");
    return answer ? std::string() : answer.error();
  }

  std::shared_ptr<FakeApp> app_ = FakeApp::create();
  std::shared_ptr<testing::FakeWebView> launcher_;
  std::shared_ptr<testing::FakeWebView> studio_;
};

// A command that runs in arrival order waits in the dispatcher's line, off
// the thread that delivered it, and is judged by the document that sent it
// even when its view has moved on by its turn.
TEST_F(Dispatcher, ArrivalOrderCallsWaitInTheLineAsSentFromTheirDocument) {
  // In the first case the caller check passes using the URL it was sent from, and the body then
  // refuses the sweep operation. In the second case the foreign URL it was sent from is refused,
  // even though the service page is showing by the time the call runs.
  struct Case {
    const char* what;
    std::string sent_from;
    std::string then_showing;
    std::string answer;
  };
  const Case cases[] = {
      {"the service page that leaves", kService + "/w/1", "https://elsewhere.example/",
       std::string(kOperationUnsupported)},
      {"a foreign page that comes to the service", "https://elsewhere.example/", kService + "/w/1",
       std::string(kCallerRefused)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    studio_->set_url(c.sent_from);
    Answers answers;
    auto first = answers.first.get_future();
    // A job ahead of it holds the line until the view has moved on.
    std::promise<void> reached;
    std::promise<void> release;
    // The blocking job signals reached and then waits on the gate, and waiting for reached ensures
    // the line is busy before the feedback call joins it.
    arrival_line(*app_)->submit({[&reached, gate = release.get_future().share()] {
                                  reached.set_value();
                                  gate.wait();
                                },
                                nullptr});
    reached.get_future().wait();
    // dispatch returns handled at once while the call sits queued behind the blocked job.
    EXPECT_EQ(dispatch(answers, "feedback_note", studio_, Json{{"operation", "sweep"}}), Dispatch::handled);
    studio_->set_url(c.then_showing);
    EXPECT_EQ(answers.count(), 0u) << "answered before its turn";
    // Opening the gate lets the blocked job finish so the queued feedback call can run.
    release.set_value();
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    const auto answer = first.get();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.answer);
    // Also waits until the reply has let go of `answers`.
    EXPECT_EQ(answers.count(), 1u);
  }
}

// The arguments are ignored: development:true and platform "x" come back as false and "linux".
// Members appear in a fixed order, not sorted.
TEST_F(Dispatcher, AppInfoAnswersItsFiveMembersInOrder) {
  app_->manage(std::make_shared<AppContext>(build_app_context({})));
  const auto answer = answer_of("app_info", launcher_, Json{{"development", true}, {"platform", "x"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->text,
            R"({"version":"0.2.0","platform":"linux","dataDirectory":"/home/someone/.local/share/kr.quorvel.desktop",)"
            R"("development":false,"updaterConfigured":true})");
}

// Because app_info_answer takes the platform name as a parameter, the macos answer can be checked
// on a linux build.
TEST_F(Dispatcher, AppInfoPlatformIsDataOfTheBuild) {
  EXPECT_EQ(kPlatformName, "linux");
  EXPECT_EQ(kMacosPlatformName, "macos");
  const auto mac = app_info_answer(*app_, kMacosPlatformName);
  ASSERT_TRUE(mac.has_value());
  EXPECT_EQ(mac->dump(),
            R"({"version":"0.2.0","platform":"macos","dataDirectory":"/home/someone/.local/share/kr.quorvel.desktop",)"
            R"("development":false,"updaterConfigured":true})");
}

// Clearing the plugins makes updaterConfigured false. The data directory's invalid byte is
// replaced with the UTF-8 replacement character rather than refusing the call.
TEST_F(Dispatcher, AppInfoReportsAMissingUpdaterAndALossyDataDirectory) {
  auto context = std::make_shared<AppContext>(build_app_context({}));
  context->config.plugins.clear();
  app_->manage(context);
  app_->set_data_dir(
      std::string("/data/a\xFF"
                  "b"));
  const auto answer = answer_of("app_info", launcher_);
  ASSERT_TRUE(answer.has_value());
  const auto parsed = Json::parse(answer->text);
  EXPECT_EQ(parsed["dataDirectory"],
            "/data/a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(parsed["updaterConfigured"], false);
}

// A launcher view showing a service URL is refused too, so the check goes by URL and not by label
// alone.
TEST_F(Dispatcher, AppInfoRefusals) {
  EXPECT_EQ(rejection("app_info", studio_), kLauncherText);
  launcher_->set_url(kService + "/");
  EXPECT_EQ(rejection("app_info", launcher_), kLauncherText);
  launcher_->set_url(std::string(kLocalIndexUrl));
  app_->fail_call("app.app_data_dir", "no data directory");
  EXPECT_EQ(rejection("app_info", launcher_), "no data directory");
  // The data-directory failure is still set, yet the URL failure is the answer, so the caller's
  // URL is read first.
  app_->fail_call("launcher.url", "view is gone");
  EXPECT_EQ(rejection("app_info", launcher_), "view is gone");
}

// The caller's URL is read, the window is brought forward in three steps, the studio view is
// focused, and the answer is JSON null.
TEST_F(Dispatcher, FocusStudioBringsTheWindowForwardThenFocusesTheView) {
  app_->clear_calls();
  const auto answer = answer_of("focus_studio", studio_);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->text, "null");
  EXPECT_EQ(app_->calls(), (std::vector<std::string>{"studio.url", "launcher.unminimize", "launcher.show",
                                                     "launcher.set_focus", "studio.set_focus"}));
}

// For each step index, the failure text is the answer and the sequence ends there. For example,
// index 1 (launcher.show) expects studio.url, launcher.unminimize and launcher.show.
TEST_F(Dispatcher, FocusStudioStopsAtTheFirstFailure) {
  const std::vector<std::string> steps = {"launcher.unminimize", "launcher.show", "launcher.set_focus",
                                          "studio.set_focus"};
  for (size_t failing = 0; failing < steps.size(); ++failing) {
    app_->clear_failures();
    app_->clear_calls();
    app_->fail_call(steps[failing], "step failed: " + steps[failing]);
    EXPECT_EQ(rejection("focus_studio", studio_), "step failed: " + steps[failing]);
    std::vector<std::string> expected = {"studio.url"};
    // The calls expected are the URL read plus the steps up to and including the one that fails.
    expected.insert(expected.end(), steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(failing) + 1);
    EXPECT_EQ(app_->calls(), expected) << steps[failing];
  }
}

// Label and origin must both match: a studio-dev label is refused even on the service origin, and
// the service-login and launcher views are refused too.
TEST_F(Dispatcher, FocusStudioRefusesEveryOtherCaller) {
  auto login = app_->add_webview("launcher", "service-login", kService + "/login");
  auto dev = app_->add_webview("launcher", "studio-dev", "http://127.0.0.1:4173/");
  auto dev_on_service = app_->add_webview("launcher", "studio-dev", kService + "/");
  EXPECT_EQ(rejection("focus_studio", login), kStudioText);
  EXPECT_EQ(rejection("focus_studio", dev), kStudioText);
  EXPECT_EQ(rejection("focus_studio", dev_on_service), kStudioText);
  EXPECT_EQ(rejection("focus_studio", launcher_), kStudioText);
  studio_->set_url("https://user@" + kService.substr(8) + "/");
  app_->clear_calls();
  EXPECT_EQ(rejection("focus_studio", studio_), kStudioText);
  // Only the URL read is recorded, so a refused caller reaches no window step.
  EXPECT_EQ(app_->calls(), std::vector<std::string>{"studio.url"});
}

// The first loop calls from a studio-dev view yet gets decoding errors, so decoding precedes the
// caller check. operation is checked first, even when note and id are also wrong, then id, then
// status.
TEST_F(Dispatcher, FeedbackNoteDecodesItsArgumentsInOrderBeforeTheBody) {
  with_runtime();
  auto dev = app_->add_webview("launcher", "studio-dev", "http://127.0.0.1:4173/");
  const std::string prefix = "invalid args `";
  struct Case {
    Json args;
    std::string expected;
  } cases[] = {
      {Json::object(), "operation` for command `feedback_note`: command feedback_note missing required key operation"},
      {Json{{"note", 5}, {"id", 1}},
       "operation` for command `feedback_note`: command feedback_note missing required key operation"},
      {Json{{"operation", nullptr}}, "operation` for command `feedback_note`: invalid type: null, expected a string"},
      {Json{{"operation", 5}, {"note", 5}},
       "operation` for command `feedback_note`: invalid type: integer `5`, expected a string"},
      {Json{{"operation", "list"}, {"id", 7}, {"status", false}},
       "id` for command `feedback_note`: invalid type: integer `7`, expected a string"},
      {Json{{"operation", "list"}, {"id", "n1"}, {"status", false}},
       "status` for command `feedback_note`: invalid type: boolean `false`, expected a string"},
      {Json{{"operation", "list"}, {"status", Json::array()}},
       "status` for command `feedback_note`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejection("feedback_note", dev, c.args), prefix + c.expected) << c.args.dump();
  }
  // Each bad note from the launcher view is reported ahead of the bad integer id, so note decodes
  // before id.
  for (const Json& note : {Json(5), Json("text"), Json(true), Json(1.5)}) {
    const auto text = rejection("feedback_note", launcher_, Json{{"operation", "list"}, {"note", note}, {"id", 3}});
    EXPECT_TRUE(text.starts_with("invalid args `note` for command `feedback_note`: invalid type: ")) << text;
  }
}

// An absent note and a null note and id both pass decoding. The body may still refuse, but not
// with an argument error.
TEST_F(Dispatcher, FeedbackNoteWithoutANoteReachesTheBody) {
  with_runtime();
  for (const Json& args :
       {Json{{"operation", "list"}}, Json{{"operation", "list"}, {"note", nullptr}, {"id", nullptr}}}) {
    const auto answer = answer_of("feedback_note", launcher_, args);
    if (!answer) {
      EXPECT_FALSE(answer.error().starts_with("invalid args")) << answer.error();
    }
  }
}

// No TaskRuntime is installed, and each of the twenty commands still has to answer exactly once. A
// fresh about:blank view is added for every command.
TEST_F(Dispatcher, InPlaceCommandsAnswerBeforeReturning) {
  for (const std::string_view command : testing::kTwentyCommands) {
    // A wrong caller keeps the bodies from doing anything.
    auto other = app_->add_webview("launcher", "service-login", "about:blank");
    answer_of(std::string(command), other);
  }
}

// Exact spelling is required: names differing by case, by a leading or trailing space, by a hyphen
// or by an embedded NUL are all left unhandled.
TEST_F(Dispatcher, UnknownOrMisspelledNamesAreNotHandled) {
  with_runtime();
  // The std::string built with length 9 keeps the trailing NUL that a plain literal would drop.
  const std::vector<std::string> names = {"",
                                          "app_inf",
                                          "App_info",
                                          "APP_INFO",
                                          "app_info ",
                                          " app_info",
                                          std::string("app_info\0", 9),
                                          "runner_Setup",
                                          "RUNNER_SETUP",
                                          "runner_setup_",
                                          "focus-studio",
                                          "feedback_notes",
                                          "plugin:opener|open_url",
                                          "desktop_request2"};
  for (const auto& command : names) {
    Answers answers;
    // The test holds on to kept so answered() can be checked after dispatch returns.
    Reply kept = answers.reply();
    EXPECT_EQ(dispatch_command(CommandCall{command, launcher_, app_, Json::object(), kept}), Dispatch::not_handled)
        << command;
    app_->state<TaskRuntime>()->wait_idle();
    EXPECT_EQ(answers.count(), 0u) << command;
    // An unhandled name must leave its reply unanswered, so nothing has been sent back for it.
    EXPECT_FALSE(kept.answered());
  }
}

}  // namespace
}  // namespace quorvel
