/*
 * Tests the launcher-only runner commands end to end. Each one goes from dispatch_command through
 * a caller check and argument decoding to a scripted bridge process, with a rejection or the
 * bridge's result returned to the page. The RunnerCommands fixture registers a two-worker task
 * runtime and the runner host with a fake app, then calls commands as the launcher page. Each call
 * is turned into a future string, "resolved …" or "rejected …". The tests check what each command
 * sends, how bridge errors are mapped, which callers and inputs are refused, and how close-login
 * shuts service views. They also check that overlapping calls share one bridge process and run one
 * after another.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "main/caller_checks.h"
#include "main/dispatch_command.h"
#include "platform/task_runtime.h"
#include "platform/url.h"
#include "support/fake_shell.h"
#include "support/runner_fixture.h"

namespace quorvel {
namespace {

using testing::FakeApp;
using testing::RunnerFixture;

// Refusal text for identifiers that break the runner id rule, such as upper-case, empty or spaced
// ids.
const std::string kRunnerIdRule = "소문자, 숫자, 대시, 밑줄만 사용할 수 있습니다.";
// Refusal text for chrome profile ids the connect, naver and revoke commands reject.
const std::string kChromeRule = "Chrome 프로필을 다시 선택해 주세요.";

// A launcher page calling the runner commands of a fake shell backed by a real stand-in bridge.
class RunnerCommands : public ::testing::Test {
 protected:
  // Dispatch finds the runtime and the runner host through the app's managed state, so both must
  // be registered before any call. The launcher view must have the label "launcher" and the local
  // index URL to pass the caller check.
  RunnerCommands() {
    app->manage(runtime);
    app->manage(fixture.host);
    app->add_window("launcher");
    launcher = app->add_webview("launcher", "launcher", std::string(kLocalIndexUrl));
  }
  // Commands run on the runtime's workers. Waiting here lets their replies finish before the
  // fixture, app and promises are destroyed.
  ~RunnerCommands() override { runtime->wait_idle(); }

  // The promise is shared so the reply closure can set it from a worker thread after start
  // returns. Dispatch must report handled, otherwise the command name was not routed.
  std::future<std::string> start(const std::string& command, Json args, std::shared_ptr<WebView> caller = nullptr) {
    auto answer = std::make_shared<std::promise<std::string>>();
    // A filled answer becomes "resolved " plus its text; an error becomes "rejected " plus its
    // message.
    CommandCall call{command, caller ? caller : launcher, app, std::move(args), Reply([answer](CommandAnswer a) {
                       answer->set_value(a ? "resolved " + a->text : "rejected " + a.error());
                     })};
    EXPECT_EQ(dispatch_command(std::move(call)), Dispatch::handled);
    return answer->get_future();
  }
  // A hung command gives "no answer" after 20 seconds, so the test fails on the comparison instead
  // of blocking.
  std::string call(const std::string& command, Json args, std::shared_ptr<WebView> caller = nullptr) {
    auto answer = start(command, std::move(args), std::move(caller));
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "no answer";
    return answer.get();
  }

  RunnerFixture fixture;
  std::shared_ptr<FakeApp> app = FakeApp::create();
  std::shared_ptr<TaskRuntime> runtime = std::make_shared<TaskRuntime>(2);
  std::shared_ptr<WebView> launcher;
};

// The part of a request line after its id.
std::string after_id(const std::string& line) { return line.substr(line.find(",\"input\"") + 1); }

// With no script, the bridge echoes each request minus its id. Extra arguments such as "unused"
// are dropped, and input is always {}. Ids rise per request, from native-1 to native-2, over a
// single process start.
TEST_F(RunnerCommands, SetupAndChromeProfilesSendOneOperationWithEmptyInput) {
  EXPECT_EQ(call("runner_setup", Json::object()), R"(resolved {"input":{},"op":"setup"})");
  EXPECT_EQ(call("runner_chrome_profiles", Json{{"unused", 1}}), R"(resolved {"input":{},"op":"chrome-profiles"})");
  EXPECT_EQ(fixture.received(), (std::vector<std::string>{R"({"id":"native-1","input":{},"op":"setup"})",
                                                          R"({"id":"native-2","input":{},"op":"chrome-profiles"})"}));
  EXPECT_EQ(fixture.starts().size(), 1u);
}

// A null result is refused with its own message. An ok:false reply carries its error code, which
// is turned into the runner message.
TEST_F(RunnerCommands, BridgeFailuresRejectTheCallUnchanged) {
  fixture.script_steps(
      {{{{"do", "reply"}, {"result", nullptr}}}, {{{"do", "reply"}, {"ok", false}, {"error", "chrome_not_found"}}}});
  EXPECT_EQ(call("runner_setup", Json::object()), "rejected Runner bridge returned an empty result.");
  EXPECT_EQ(call("runner_chrome_profiles", Json::object()),
            "rejected Google Chrome을 찾지 못했어요. Chrome 설치 상태를 확인해 주세요.");
}

// False, 0, "", {}, [] and a string all resolve with the exact JSON the bridge returned; only null
// counts as empty.
TEST_F(RunnerCommands, AnyResultButNullReachesThePageUnchanged) {
  const Json results[] = {false, 0, "", Json::object(), Json::array(), "결과"};
  Json steps = Json::array();
  for (const auto& result : results) steps.push_back({{{"do", "reply"}, {"result", result}}});
  fixture.script_steps(steps);
  for (const auto& result : results) {
    EXPECT_EQ(call("runner_chrome_profiles", Json::object()), "resolved " + result.dump()) << result.dump();
  }
}

// With the bridge lock poisoned, every runner command is refused with the same text and no bridge
// process is ever started.
TEST_F(RunnerCommands, AFailedBridgeLockRefusesEveryLaterCall) {
  fixture.host->bridge.lock()->poison();
  for (const char* command : {"runner_setup", "runner_chrome_profiles", "runner_close_login"}) {
    EXPECT_EQ(call(command, Json::object()), "rejected Runner host lock failed") << command;
  }
  EXPECT_TRUE(fixture.starts().empty());
}

// Three callers are refused: a studio view in another window, a second view on the local page
// under another label, and a view labelled "launcher" on a remote URL. So both the label and the
// local URL are required.
TEST_F(RunnerCommands, OnlyTheLauncherPageMayCall) {
  app->add_window("studio-window");
  auto studio = app->add_webview("studio-window", "studio", "https://app.quorvel.kr/");
  auto elsewhere = app->add_webview("launcher", "launcher-copy", std::string(kLocalIndexUrl));
  for (const char* command : {"runner_setup", "runner_chrome_profiles", "runner_close_login"}) {
    EXPECT_EQ(call(command, Json::object(), studio), "rejected " + std::string(kLauncherOnly)) << command;
  }
  // Closing the first launcher frees the "launcher" label for the remote view.
  launcher->close();
  auto remote = app->add_webview("launcher", "launcher", "https://app.quorvel.kr/index.html");
  EXPECT_EQ(call("runner_setup", Json::object(), remote), "rejected " + std::string(kLauncherOnly));
  EXPECT_EQ(call("runner_setup", Json::object(), elsewhere), "rejected " + std::string(kLauncherOnly));
  EXPECT_TRUE(fixture.received().empty());
}

// The first scripted step sleeps 300 ms before replying, and each "arrived" reply gives the
// bridge's request count. Both calls still share one process, and the second request is written
// only after the first reply.
TEST_F(RunnerCommands, OverlappingSetupsRunOneAfterTheOtherOnOneProcess) {
  fixture.script_steps({{{{"do", "sleep"}, {"ms", 300}}, {{"do", "arrived"}}}, {{{"do", "arrived"}}}});
  auto first = start("runner_setup", Json::object());
  auto second = start("runner_setup", Json::object());
  const std::string a = first.get();
  const std::string b = second.get();
  // Whichever went first, its reply left before the other request was written.
  EXPECT_EQ(std::set<std::string>({a, b}),
            std::set<std::string>({R"(resolved {"arrived":1})", R"(resolved {"arrived":2})"}));
  EXPECT_EQ(fixture.starts().size(), 1u);
  EXPECT_EQ(fixture.received().size(), 2u);
}

// With no service views open, close-login only sends close-login and resolves null. Once views
// exist, it closes them before telling the bridge.
TEST_F(RunnerCommands, CloseLoginClosesTheServiceViewsThenTellsTheBridge) {
  EXPECT_EQ(call("runner_close_login", Json::object()), "resolved null");
  EXPECT_EQ(fixture.received(), (std::vector<std::string>{R"({"id":"native-1","input":{},"op":"close-login"})"}));

  app->add_window("w");
  app->add_webview("w", "studio-dev", "https://app.quorvel.kr/");
  app->add_webview("w", "studio", "https://app.quorvel.kr/");
  app->add_webview("w", "service-login", "https://app.quorvel.kr/login");
  // Clears the recorded calls so only the second command's closes are compared.
  app->clear_calls();
  EXPECT_EQ(call("runner_close_login", Json::object()), "resolved null");
  std::vector<std::string> closes;
  for (const auto& c : app->calls()) {
    if (c.ends_with(".close")) closes.push_back(c);
  }
  // Close order is service-login, studio, studio-dev, not the order the views were added.
  EXPECT_EQ(closes, (std::vector<std::string>{"service-login.close", "studio.close", "studio-dev.close"}));
  EXPECT_EQ(fixture.received().size(), 2u);
}

// A failed close rejects with that close's error. It stops before the later studio view is closed
// and before the bridge is told.
TEST_F(RunnerCommands, CloseLoginStopsAtTheFirstFailedClose) {
  app->add_window("w");
  auto studio = app->add_webview("w", "studio", "https://app.quorvel.kr/");
  app->add_webview("w", "service-login", "https://app.quorvel.kr/login");
  app->fail_call("service-login.close", "close failed");
  EXPECT_EQ(call("runner_close_login", Json::object()), "rejected close failed");
  EXPECT_TRUE(app->get_webview("studio"));
  EXPECT_TRUE(fixture.received().empty());
}

// A bridge refusal after closing is mapped to its runner message. Views already closed stay
// closed.
TEST_F(RunnerCommands, CloseLoginRefusedByTheBridgeKeepsTheViewsClosed) {
  app->add_window("w");
  app->add_webview("w", "studio", "https://app.quorvel.kr/");
  fixture.script_steps({{{{"do", "reply"}, {"ok", false}, {"error", "invalid_input"}}}});
  EXPECT_EQ(call("runner_close_login", Json::object()), "rejected 러너 입력을 확인해 주세요.");
  EXPECT_FALSE(app->get_webview("studio"));
}

// Each binding command decodes its own record and checks its ids, then sends exactly the fields it
// uses. For example, check drops chromeProfileId entirely, and an array input is read by position.
// Connect, naver and revoke fill a missing or null chrome profile with "". An explicit "" is
// refused, as are Guest-style and "Profile 0" ids. The runner id rule is checked before the chrome
// profile rule.
TEST_F(RunnerCommands, BindingCommandsCheckAndSendExactlyTheirInput) {
  const Json check = {{"profileId", "p1"}, {"workspaceId", "w-1"}, {"accountKey", "계정 키"}};
  // Copies the record and sets one key, so each case starts from an unchanged base.
  const auto with = [](Json input, const char* key, Json value) {
    input[key] = std::move(value);
    return input;
  };
  // A connect record has expectedAccountKey in place of accountKey. Each record lacks a field the
  // other command requires, so swapping them fails to decode.
  Json connect = check;
  connect.erase("accountKey");
  connect["expectedAccountKey"] = "";

  struct Case {
    const char* name;
    const char* command;
    Json args;
    std::string answer;  // "sent <line after its id>" or the rejection
  };
  const std::vector<Case> cases = {
      {"check ignores a bad chrome profile", "runner_check", Json{{"input", with(check, "chromeProfileId", "Guest")}},
       R"(sent "input":{"accountKey":"계정 키","profileId":"p1","workspaceId":"w-1"},"op":"check"})"},
      {"check ignores an empty chrome profile", "runner_check", Json{{"input", with(check, "chromeProfileId", "")}},
       R"(sent "input":{"accountKey":"계정 키","profileId":"p1","workspaceId":"w-1"},"op":"check"})"},
      {"check from an array", "runner_check", Json{{"input", {"p1", "w-1", "", "x"}}},
       R"(sent "input":{"accountKey":"","profileId":"p1","workspaceId":"w-1"},"op":"check"})"},
      {"connect without chrome profile", "runner_connect", Json{{"input", connect}},
       R"(sent "input":{"chromeProfileId":"","expectedAccountKey":"","profileId":"p1","workspaceId":"w-1"},"op":"connect"})"},
      {"connect with null chrome profile", "runner_connect", Json{{"input", with(connect, "chromeProfileId", nullptr)}},
       R"(sent "input":{"chromeProfileId":"","expectedAccountKey":"","profileId":"p1","workspaceId":"w-1"},"op":"connect"})"},
      {"connect with Default", "runner_connect", Json{{"input", with(connect, "chromeProfileId", "Default")}},
       R"(sent "input":{"chromeProfileId":"Default","expectedAccountKey":"","profileId":"p1","workspaceId":"w-1"},"op":"connect"})"},
      {"connect with an empty chrome profile", "runner_connect", Json{{"input", with(connect, "chromeProfileId", "")}},
       "rejected " + kChromeRule},
      {"connect given a check record", "runner_connect", Json{{"input", check}},
       "rejected invalid args `input` for command `runner_connect`: missing field `expectedAccountKey`"},
      {"check given a connect record", "runner_check", Json{{"input", connect}},
       "rejected invalid args `input` for command `runner_check`: missing field `accountKey`"},
      {"naver inspect", "runner_naver", Json{{"input", with(check, "chromeProfileId", "Profile 3")}, {"inspect", true}},
       R"(sent "input":{"accountKey":"계정 키","chromeProfileId":"Profile 3","profileId":"p1","workspaceId":"w-1"},"op":"inspect-naver"})"},
      {"naver open login", "runner_naver",
       Json{{"input", with(check, "chromeProfileId", "Profile 3")}, {"inspect", false}},
       R"(sent "input":{"accountKey":"계정 키","chromeProfileId":"Profile 3","profileId":"p1","workspaceId":"w-1"},"op":"open-naver-login"})"},
      {"naver without chrome profile", "runner_naver", Json{{"input", check}, {"inspect", true}, {"extra", 1}},
       R"(sent "input":{"accountKey":"계정 키","chromeProfileId":"","profileId":"p1","workspaceId":"w-1"},"op":"inspect-naver"})"},
      {"naver with Profile 0", "runner_naver",
       Json{{"input", with(check, "chromeProfileId", "Profile 0")}, {"inspect", true}}, "rejected " + kChromeRule},
      {"naver with an empty chrome profile", "runner_naver",
       Json{{"input", with(check, "chromeProfileId", "")}, {"inspect", true}}, "rejected " + kChromeRule},
      {"naver without inspect", "runner_naver", Json{{"input", check}},
       "rejected invalid args `inspect` for command `runner_naver`: command runner_naver missing required key inspect"},
      {"naver with null inspect", "runner_naver", Json{{"input", check}, {"inspect", nullptr}},
       "rejected invalid args `inspect` for command `runner_naver`: invalid type: null, expected a boolean"},
      {"naver with a bad input and no inspect", "runner_naver", Json{{"input", 5}},
       "rejected invalid args `input` for command `runner_naver`: invalid type: integer `5`, expected struct "
       "CheckInput"},
      {"revoke", "runner_revoke_connector", Json{{"input", check}},
       R"(sent "input":{"accountKey":"계정 키","chromeProfileId":"","profileId":"p1","workspaceId":"w-1"},"op":"revoke-naver-connector"})"},
      {"revoke with a guest profile", "runner_revoke_connector",
       Json{{"input", with(check, "chromeProfileId", "Guest Profile")}}, "rejected " + kChromeRule},
      {"capital profile id", "runner_check", Json{{"input", with(check, "profileId", "P1")}},
       "rejected " + kRunnerIdRule},
      {"bad profile and workspace", "runner_revoke_connector",
       Json{{"input", with(with(check, "profileId", "P1"), "workspaceId", "")}}, "rejected " + kRunnerIdRule},
      {"bad workspace", "runner_connect", Json{{"input", with(connect, "workspaceId", "w 1")}},
       "rejected " + kRunnerIdRule},
      {"runner rule before chrome rule", "runner_naver",
       Json{{"input", with(with(check, "workspaceId", "W"), "chromeProfileId", "x")}, {"inspect", true}},
       "rejected " + kRunnerIdRule},
      {"missing input", "runner_connect", Json::object(),
       "rejected invalid args `input` for command `runner_connect`: command runner_connect missing required key input"},
      {"null input", "runner_check", Json{{"input", nullptr}},
       "rejected invalid args `input` for command `runner_check`: invalid type: null, expected struct CheckInput"},
      {"text input", "runner_check", Json{{"input", "p1"}},
       "rejected invalid args `input` for command `runner_check`: invalid type: string \"p1\", expected struct "
       "CheckInput"},
      {"false chrome profile", "runner_check", Json{{"input", with(check, "chromeProfileId", false)}},
       "rejected invalid args `input` for command `runner_check`: invalid type: boolean `false`, expected a string"},
      {"short array", "runner_revoke_connector", Json{{"input", {"p1", "w-1", "k"}}},
       "rejected invalid args `input` for command `runner_revoke_connector`: invalid length 3, expected struct "
       "CheckInput with 4 elements"},
  };
  // All cases share one fixture, so the bridge's request log only grows. Each case compares the
  // log size before and after its call: a sent case adds exactly one line, a refused case adds
  // none.
  for (const auto& c : cases) {
    const size_t before = fixture.received().size();
    const std::string answer = call(c.command, c.args);
    const auto lines = fixture.received();
    if (c.answer.starts_with("sent ")) {
      EXPECT_TRUE(answer.starts_with("resolved ")) << c.name << ": " << answer;
      ASSERT_EQ(lines.size(), before + 1) << c.name;
      // Only the part after the id is compared, because ids keep rising across the cases.
      EXPECT_EQ("sent " + after_id(lines.back()), c.answer) << c.name;
    } else {
      EXPECT_EQ(answer, c.answer) << c.name;
      EXPECT_EQ(lines.size(), before) << c.name;
    }
  }
}

// From a studio caller, a missing input still yields the argument error, so decoding comes first.
// Identifier rules come only after the caller check.
TEST_F(RunnerCommands, ArgumentErrorsComeBeforeTheCallerCheck) {
  app->add_window("studio-window");
  auto studio = app->add_webview("studio-window", "studio", "https://app.quorvel.kr/");
  EXPECT_EQ(call("runner_connect", Json::object(), studio),
            "rejected invalid args `input` for command `runner_connect`: command runner_connect missing required key "
            "input");
  const Json check = {{"profileId", "P"}, {"workspaceId", "w"}, {"accountKey", "k"}};
  // A bad identifier from the wrong caller gets the caller's refusal.
  EXPECT_EQ(call("runner_check", Json{{"input", check}}, studio), "rejected " + std::string(kLauncherOnly));
}

// The naver_login_required error becomes a rejection whose text starts with the pending-login
// message.
TEST_F(RunnerCommands, NaverLoginPendingReachesThePageAsItsMessage) {
  fixture.script_steps({{{{"do", "reply"}, {"ok", false}, {"error", "naver_login_required"}}}});
  // Array input with a null fourth element: the null chrome profile is accepted and the request
  // reaches the bridge.
  const std::string answer = call("runner_naver", Json{{"input", {"p", "w", "k", nullptr}}, {"inspect", true}});
  EXPECT_TRUE(answer.starts_with("rejected 네이버 로그인을 기다리고 있어요.")) << answer;
}

}  // namespace
}  // namespace quorvel
