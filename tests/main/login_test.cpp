/*
 * Tests the runner login and inspect commands and the cookie helpers they rely on. The cookie
 * tests fix which cookies count as a service session, which one wins, how its expiry becomes Unix
 * seconds and what payload it yields. The LoginCommands fixture runs commands through a Harness
 * over a fake app; the app keeps a cookie store, records each view call as "label.method argument"
 * and replays scripted bridge replies. Tests then check the answer text, the bridge requests, the
 * cookies left and which views opened, closed or took focus.
 */
#include <gtest/gtest.h>

#include <functional>

#include "command_harness.h"
#include "forwarding_view.h"
#include "main/commands/command_bodies.h"
#include "config/origins.h"
#include "runner/error_messages.h"
#include "runner/login_session.h"
#include "runner/service_session.h"

namespace quorvel {
namespace {

using namespace login_testing;

// The text that commands return for the login_required code. It is compared by value with both
// answers and payloads.
const std::string kLoginRequired = runner_error_message("login_required");

// The name match is case-sensitive and exact: a different case or a trailing space fails. Both
// flag arguments must be true, and a missing flag (nullopt) fails just as false does.
TEST(LoginCookieRule, NameAndBothFlagsMustHold) {
  struct Case {
    Cookie cookie;
    bool accepted;
  };
  const Case cases[] = {
      {session_cookie("__Host-quorvel", "t", std::nullopt), true},
      {session_cookie("__Host-vessora-marketing", "t", std::nullopt), true},
      {session_cookie("__Host-Quorvel", "t", std::nullopt), false},
      {session_cookie("__host-quorvel", "t", std::nullopt), false},
      {session_cookie("__Host-quorvel ", "t", std::nullopt), false},
      {session_cookie("__Host-quorvel", "t", std::nullopt, true, false), false},
      {session_cookie("__Host-quorvel", "t", std::nullopt, true, std::nullopt), false},
      {session_cookie("__Host-quorvel", "t", std::nullopt, std::nullopt, true), false},
      {session_cookie("__Host-quorvel", "t", std::nullopt, false, true), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_service_session_cookie(c.cookie), c.accepted) << "'" << c.cookie.name << "'";
  }
}

// The first qualifying cookie in store order wins, whatever its name. The first entry fails on its
// second flag, so the marketing cookie is picked ahead of the later quorvel one. An empty store
// yields nullopt.
TEST(LoginCookieRule, StoreOrderDecides) {
  const std::vector<Cookie> store = {
      session_cookie("__Host-quorvel", "secure-only", kSeoulNewYear2030, true, false),
      session_cookie("__Host-vessora-marketing", "marketing", kSeoulNewYear2030),
      session_cookie("__Host-quorvel", "quorvel", kSeoulNewYear2030),
  };
  EXPECT_EQ(pick_session_cookie(store)->value, "marketing");
  EXPECT_EQ(pick_session_cookie({}), std::nullopt);
}

// The pair holds seconds and an offset, and the result must equal N = kNewYear2030Utc. For the
// offset −18000 that requires (N − 18000) − (−18000) = N. With a zero offset the value passes
// through unchanged, and a cookie without expiry gives nullopt.
TEST(LoginCookieRule, ExpiryBecomesWholeUnixSecondsWithAnyOffset) {
  auto with_expiry = [](CookieExpiry e) { return session_cookie("__Host-quorvel", "t", e); };
  EXPECT_EQ(cookie_expiry_seconds(with_expiry(kSeoulNewYear2030)), kNewYear2030Utc);
  // 2029-12-31T19:00:00-05:00
  EXPECT_EQ(cookie_expiry_seconds(with_expiry({kNewYear2030Utc - 5 * 3600, -5 * 3600})), kNewYear2030Utc);
  EXPECT_EQ(cookie_expiry_seconds(with_expiry({kNewYear2030Utc, 0})), kNewYear2030Utc);
  EXPECT_EQ(cookie_expiry_seconds(session_cookie("__Host-quorvel", "t", std::nullopt)), std::nullopt);
}

// There are three outcomes. No cookie gives JSON null, which means nothing to import. A cookie
// without expiry gives the login_required failure. Otherwise the result is an object with
// cookieName, expires and sessionToken, and the expected dump lists the keys in sorted order.
TEST(LoginCookieRule, SessionPayload) {
  EXPECT_EQ(session_cookie_payload(std::nullopt), Json(nullptr));
  EXPECT_EQ(session_cookie_payload(session_cookie("__Host-quorvel", "t", std::nullopt)), fail(kLoginRequired));
  const auto payload = session_cookie_payload(session_cookie("__Host-quorvel", "tok", kSeoulNewYear2030));
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->dump(), R"({"cookieName":"__Host-quorvel","expires":1893456000,"sessionToken":"tok"})");
}

// Members are built in declaration order, so dir exists before make_layout reads its path and
// layout exists before make_host uses it. Reordering the fields would break this.
class LoginCommands : public ::testing::Test {
 protected:
  LoginCommands() : layout(make_layout(dir.path())), harness(make_host(layout)) {}

  void open_login_view() {
    // Opens the login page as a view labelled "service-login" under the launcher. inspect needs
    // this view to read cookies, and the tests check whether it gets closed.
    login_view = harness.app->add_webview("launcher", "service-login", std::string(SERVICE_ORIGIN) + "/login");
  }
  // Runs runner_inspect from the launcher, the harness default caller, with a lower-case profile
  // id that passes validation.
  Answer inspect(const std::string& profile = "profile-1") {
    return harness.call(runner_inspect_command, "runner_inspect", Json{{"profileId", profile}});
  }
  // Matches one whole recorded call string exactly, so any argument text must match too.
  bool called(const std::string& call) const {
    const auto calls = harness.app->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  TempDir dir;
  RunnerLayout layout;
  Harness harness;
  std::shared_ptr<testing::FakeWebView> login_view;
};

// The four stores cover empty, a failed second flag, the wrong name case and an unrelated name.
// None yields a usable cookie, so every pass answers pending, the bridge never starts and the
// login view stays open.
TEST_F(LoginCommands, InspectWithoutAUsableCookieIsPendingAndLeavesTheBridgeAlone) {
  const std::vector<std::vector<Cookie>> stores = {
      {},
      {session_cookie("__Host-quorvel", "t", kSeoulNewYear2030, true, false)},
      {session_cookie("__Host-QUORVEL", "t", kSeoulNewYear2030)},
      {session_cookie("other", "t", kSeoulNewYear2030)},
  };
  open_login_view();
  for (const auto& store : stores) {
    harness.app->set_cookies(store);
    const auto answer = inspect();
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, R"({"pending":true})");
  }
  EXPECT_FALSE(bridge_started(layout));
  EXPECT_FALSE(login_view->closed());
}

// A qualifying cookie without expiry is refused before any bridge work. The cookie itself is left
// in the store.
TEST_F(LoginCommands, InspectRefusesACookieWithoutExpiryBeforeTheBridge) {
  open_login_view();
  harness.app->set_cookies({session_cookie("__Host-quorvel", "t", std::nullopt)});
  EXPECT_EQ(inspect().text, kLoginRequired);
  EXPECT_FALSE(bridge_started(layout));
  EXPECT_EQ(harness.app->cookies().size(), 1u);
  EXPECT_FALSE(login_view->closed());
}

// Both cookies qualify and the marketing one comes first in the store, so its token is imported.
// The import input carries expires, profileId and sessionToken, but not the cookie name. On
// success the login view closes and the launcher takes focus. Cookies are read through the login
// view at the origin followed by "/".
TEST_F(LoginCommands, InspectImportsTheSessionThenClosesTheViewAndFocusesTheLauncher) {
  open_login_view();
  harness.app->set_cookies({session_cookie("__Host-vessora-marketing", "marketing-token", kSeoulNewYear2030),
                            session_cookie("__Host-quorvel", "quorvel-token", kSeoulNewYear2030)});
  bridge_steps(layout, Json::array({reply_result({{"accountKey", "acct"}, {"workspaces", Json::array()}})}));

  const auto answer = inspect();
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, R"({"accountKey":"acct","workspaces":[]})");
  const auto requests = bridge_requests(layout);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["op"], "import-session");
  EXPECT_EQ(requests[0]["input"].dump(),
            R"({"expires":1893456000,"profileId":"profile-1","sessionToken":"marketing-token"})");
  EXPECT_TRUE(login_view->closed());
  EXPECT_TRUE(called("launcher.set_focus"));
  EXPECT_TRUE(called("service-login.cookies_for_url " + std::string(SERVICE_ORIGIN) + "/"));
}

// The bridge reply decides the outcome. login_required is treated as a stale session: the imported
// cookie is deleted and the answer is pending. workspace_denied fails and keeps both the view and
// the cookie. pending false closes the view, pending true keeps it open, and a result that is not
// an object is passed through as is and closes the view.
TEST_F(LoginCommands, InspectHandlesEachBridgeAnswer) {
  struct Case {
    const char* name;
    Json step;
    bool ok;
    std::string answer;
    bool view_closed;
    size_t cookies_left;
  };
  const Case cases[] = {
      {"stale login", reply_error("login_required"), true, R"({"pending":true})", false, 0},
      {"workspace denied", reply_error("workspace_denied"), false, runner_error_message("workspace_denied"), false, 1},
      {"pending false", reply_result({{"pending", false}}), true, R"({"pending":false})", true, 1},
      {"pending true", reply_result({{"pending", true}}), true, R"({"pending":true})", false, 1},
      {"not an object", reply_result("done"), true, R"("done")", true, 1},
  };
  for (const auto& c : cases) {
    open_login_view();
    harness.app->set_cookies({session_cookie("__Host-quorvel", "tok", kSeoulNewYear2030)});
    bridge_steps(layout, Json::array({c.step}));
    // Each pass deletes the cursor file that the previous pass may have left under runner_root
    // before it inspects.
    fs::remove(layout.paths().runner_root / "cursor");
    const auto answer = inspect();
    EXPECT_EQ(answer.ok, c.ok) << c.name;
    EXPECT_EQ(answer.text, c.answer) << c.name;
    EXPECT_EQ(login_view->closed(), c.view_closed) << c.name;
    EXPECT_EQ(harness.app->cookies().size(), c.cookies_left) << c.name;
    // A view that the case left open is closed before the next pass opens another under the same
    // label.
    if (!login_view->closed()) (void)login_view->close();
  }
}

// The checks run in order. First there is no login view yet. Then an upper-case profile id is
// rejected. Then the cookie read fails, and its own text is replaced by a fixed message. Last, the
// call comes from a non-launcher view. None of these starts the bridge.
TEST_F(LoginCommands, InspectFailuresBeforeTheJob) {
  EXPECT_EQ(inspect().text, "Quorvel 로그인 시작을 눌러 주세요.");
  open_login_view();
  EXPECT_EQ(inspect("Profile-1").text, "소문자, 숫자, 대시, 밑줄만 사용할 수 있습니다.");
  harness.app->fail_call("service-login.cookies_for_url", "store unavailable");
  EXPECT_EQ(inspect().text, "로그인 상태를 읽지 못했어요.");
  const auto studio = harness.app->add_webview("launcher", "studio", std::string(SERVICE_ORIGIN) + "/studio");
  const auto from_studio = harness.call(runner_inspect_command, "runner_inspect", Json{{"profileId", "p"}}, studio);
  EXPECT_EQ(from_studio.text, "This command is available only in the desktop launcher.");
  EXPECT_FALSE(bridge_started(layout));
}

// A failing close stops before the focus step, so set_focus is only recorded when focus itself is
// the failing call. In both cases the failure text comes back verbatim. clear_calls makes called()
// see only the current pass.
TEST_F(LoginCommands, InspectReportsAFailedCloseOrFocus) {
  for (const std::string failing : {"service-login.close", "launcher.set_focus"}) {
    open_login_view();
    harness.app->set_cookies({session_cookie("__Host-quorvel", "tok", kSeoulNewYear2030)});
    harness.app->fail_call(failing, failing + " failed");
    harness.app->clear_calls();
    EXPECT_EQ(inspect().text, failing + " failed");
    // A view that would not close keeps the focus where it was.
    EXPECT_EQ(called("launcher.set_focus"), failing == "launcher.set_focus") << failing;
    harness.app->clear_failures();
    if (!login_view->closed()) (void)login_view->close();
  }
}

// A fresh login deletes every cookie that has a session name, including one without expiry, and
// keeps the others. It then sends close-login with empty input and opens the login view.
TEST_F(LoginCommands, FreshLoginDeletesBothSessionCookiesBeforeCloseLogin) {
  harness.app->set_cookies({session_cookie("__Host-quorvel", "a", kSeoulNewYear2030),
                            session_cookie("theme", "dark", std::nullopt, false, false),
                            session_cookie("__Host-vessora-marketing", "b", std::nullopt)});
  const auto answer =
      harness.call(runner_login_command, "runner_login", Json{{"profileId", "profile-1"}, {"fresh", true}});
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, R"({"status":"login_opened"})");
  ASSERT_EQ(harness.app->cookies().size(), 1u);
  EXPECT_EQ(harness.app->cookies()[0].name, "theme");
  const auto requests = bridge_requests(layout);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["op"], "close-login");
  EXPECT_EQ(requests[0]["input"], Json::object());
  EXPECT_NE(harness.app->get_webview("service-login"), nullptr);
}

// Leaving out fresh, or passing false or null, reads and deletes nothing. Each pass still sends
// one close-login, and the requests add up across the passes because the layout is shared, which
// gives three.
TEST_F(LoginCommands, LoginWithoutFreshLeavesCookiesAlone) {
  for (const Json& args : {Json{{"profileId", "profile-1"}}, Json{{"profileId", "profile-1"}, {"fresh", false}},
                           Json{{"profileId", "profile-1"}, {"fresh", nullptr}}}) {
    harness.app->set_cookies({session_cookie("__Host-quorvel", "a", kSeoulNewYear2030)});
    harness.app->clear_calls();
    const auto answer = harness.call(runner_login_command, "runner_login", args);
    EXPECT_EQ(answer.text, R"({"status":"login_opened"})") << args.dump();
    EXPECT_EQ(harness.app->cookies().size(), 1u);
    EXPECT_FALSE(called("launcher.cookies_for_url " + std::string(SERVICE_ORIGIN) + "/"));
  }
  EXPECT_EQ(bridge_requests(layout).size(), 3u);
}

// Three refusals are checked: a bad profile id, a fresh value that is not a boolean, and a
// deletion that fails. Each returns its message before the bridge starts or any view opens.
TEST_F(LoginCommands, LoginRefusalsSendNothing) {
  EXPECT_EQ(harness.call(runner_login_command, "runner_login", Json{{"profileId", "Profile-1"}}).text,
            "소문자, 숫자, 대시, 밑줄만 사용할 수 있습니다.");
  EXPECT_EQ(harness.call(runner_login_command, "runner_login", Json{{"profileId", "p"}, {"fresh", "yes"}}).text,
            "invalid args `fresh` for command `runner_login`: invalid type: string \"yes\", expected a boolean");
  harness.app->set_cookies({session_cookie("__Host-quorvel", "a", kSeoulNewYear2030)});
  harness.app->fail_call("launcher.delete_cookie", "cannot delete");
  EXPECT_EQ(harness.call(runner_login_command, "runner_login", Json{{"profileId", "p"}, {"fresh", true}}).text,
            "cannot delete");
  EXPECT_FALSE(bridge_started(layout));
  EXPECT_EQ(harness.app->get_webview("service-login"), nullptr);
}

// The launcher view, except that deleting one chosen cookie fails; it notes
// every deletion it is asked for.
class OneUndeletableCookie : public testing::ForwardingView {
 public:
  // Wraps the calling view for one test. It records each value it is asked to delete, then runs
  // before_delete, and fails only for the chosen value. Every other value is forwarded to the
  // wrapped view.
  OneUndeletableCookie(std::shared_ptr<WebView> inner, std::string failing_value)
      : ForwardingView(std::move(inner)), failing_value_(std::move(failing_value)) {}
  Status delete_cookie(const Cookie& cookie) override {
    asked.push_back(cookie.value);
    if (before_delete) before_delete();
    if (cookie.value == failing_value_) return fail("cannot delete " + cookie.value);
    return inner_->delete_cookie(cookie);
  }
  std::vector<std::string> asked;
  std::function<void()> before_delete;

 private:
  std::string failing_value_;
};

TEST_F(LoginCommands, FreshLoginReadsAndDeletesThroughTheCallingViewBeforeTheBridgeStarts) {
  harness.app->set_cookies({session_cookie("__Host-quorvel", "a", kSeoulNewYear2030),
                            session_cookie("__Host-vessora-marketing", "b", kSeoulNewYear2030)});
  // The launcher is wrapped so that reads and deletions made through the calling view are still
  // recorded under the "launcher" label. Neither stored value matches the failing value, so both
  // deletions go through.
  auto caller = std::make_shared<OneUndeletableCookie>(harness.launcher, "");
  std::vector<bool> bridge_running_at_deletion;
  // Samples whether the bridge has started at each deletion. Two false entries prove that both
  // deletions happen before the bridge starts.
  caller->before_delete = [&] { bridge_running_at_deletion.push_back(bridge_started(layout)); };
  const auto answer =
      harness.call(runner_login_command, "runner_login", Json{{"profileId", "profile-1"}, {"fresh", true}}, caller);
  EXPECT_EQ(answer.text, R"({"status":"login_opened"})");
  EXPECT_EQ(bridge_running_at_deletion, (std::vector<bool>{false, false}));
  EXPECT_TRUE(called("launcher.cookies_for_url " + std::string(SERVICE_ORIGIN) + "/"));
  EXPECT_TRUE(called("launcher.delete_cookie __Host-quorvel"));
  EXPECT_TRUE(called("launcher.delete_cookie __Host-vessora-marketing"));
  EXPECT_TRUE(harness.app->cookies().empty());
}

// Deletions run in store order and stop at the first failure. "a" is removed, "b" fails, and "c"
// is never asked for. The remaining store keeps "b" then "c" in their original order.
TEST_F(LoginCommands, FreshLoginStopsAtTheFirstFailedDeletion) {
  harness.app->set_cookies({session_cookie("__Host-quorvel", "a", kSeoulNewYear2030),
                            session_cookie("__Host-vessora-marketing", "b", kSeoulNewYear2030),
                            session_cookie("__Host-quorvel", "c", kSeoulNewYear2030)});
  auto caller = std::make_shared<OneUndeletableCookie>(harness.launcher, "b");
  const auto answer =
      harness.call(runner_login_command, "runner_login", Json{{"profileId", "profile-1"}, {"fresh", true}}, caller);
  EXPECT_EQ(answer.text, "cannot delete b");
  EXPECT_EQ(caller->asked, (std::vector<std::string>{"a", "b"}));
  const auto left = harness.app->cookies();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].value, "b");
  EXPECT_EQ(left[1].value, "c");
  EXPECT_FALSE(bridge_started(layout));
  EXPECT_EQ(harness.app->get_webview("service-login"), nullptr);
}

// A cookie read that fails ends the fresh login with the read's own error text. Nothing is
// deleted, sent or opened.
TEST_F(LoginCommands, FreshLoginWithUnreadableCookiesSendsNothing) {
  harness.app->fail_call("launcher.cookies_for_url", "store locked");
  EXPECT_EQ(harness.call(runner_login_command, "runner_login", Json{{"profileId", "p"}, {"fresh", true}}).text,
            "store locked");
  EXPECT_FALSE(bridge_started(layout));
  EXPECT_EQ(harness.app->get_webview("service-login"), nullptr);
}

// Calls from a non-launcher view are refused before any cookie or bridge work.
TEST_F(LoginCommands, LoginFromAnotherViewTouchesNothing) {
  harness.app->set_cookies({session_cookie("__Host-quorvel", "a", kSeoulNewYear2030)});
  const auto studio = harness.app->add_webview("launcher", "studio", std::string(SERVICE_ORIGIN) + "/studio");
  EXPECT_EQ(harness.call(runner_login_command, "runner_login", Json{{"profileId", "p"}, {"fresh", true}}, studio).text,
            "This command is available only in the desktop launcher.");
  EXPECT_EQ(harness.app->cookies().size(), 1u);
  EXPECT_FALSE(bridge_started(layout));
  EXPECT_EQ(harness.app->get_webview("service-login"), nullptr);
}

// Each case builds its own directory, layout and harness, so removing the node binary in one case
// cannot affect the other. Whether the runtime is missing or the bridge refuses, close-login fails
// and the login view is never added.
TEST(LoginCloseLogin, TheViewIsNotOpenedWhenCloseLoginFails) {
  struct Case {
    const char* name;
    std::function<void(const RunnerLayout&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"no bundled node", [](const RunnerLayout& l) { fs::remove(l.paths().node_binary); },
       "Bundled Node runtime is missing"},
      {"bridge refuses",
       [](const RunnerLayout& l) { bridge_steps(l, Json::array({reply_error("service_unavailable")})); },
       runner_error_message("service_unavailable")},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto layout = make_layout(dir.path());
    Harness harness(make_host(layout));
    c.arrange(layout);
    EXPECT_EQ(harness.call(runner_login_command, "runner_login", Json{{"profileId", "p"}}).text, c.message) << c.name;
    EXPECT_EQ(harness.app->get_webview("service-login"), nullptr) << c.name;
  }
}

// close-login is sent first. If the view then fails to open, the add_child error is returned
// verbatim and the single close-login request remains recorded.
TEST_F(LoginCommands, LoginReportsAViewThatCannotOpenAfterCloseLogin) {
  harness.app->fail_call("launcher.add_child", "no room for a view");
  EXPECT_EQ(harness.call(runner_login_command, "runner_login", Json{{"profileId", "p"}}).text, "no room for a view");
  const auto requests = bridge_requests(layout);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["op"], "close-login");
}

// The stale import deletes only the cookie that was imported, which is the first in the store, and
// deletes it through the login view. The other qualifying cookie stays, and the view stays open
// for another try.
TEST_F(LoginCommands, AStaleImportDeletesOnlyTheImportedCookieThroughTheLoginView) {
  open_login_view();
  harness.app->set_cookies({session_cookie("__Host-vessora-marketing", "m", kSeoulNewYear2030),
                            session_cookie("__Host-quorvel", "q", kSeoulNewYear2030)});
  bridge_steps(layout, Json::array({reply_error("login_required")}));
  EXPECT_EQ(inspect().text, R"({"pending":true})");
  ASSERT_EQ(harness.app->cookies().size(), 1u);
  EXPECT_EQ(harness.app->cookies()[0].value, "q");
  EXPECT_TRUE(called("service-login.delete_cookie __Host-vessora-marketing"));
  EXPECT_FALSE(login_view->closed());
}

// If the stale cookie cannot be deleted, the deletion's error text is the answer. The cookie
// remains and the login view stays open.
TEST_F(LoginCommands, AStaleImportWhoseCookieCannotBeDeletedFails) {
  open_login_view();
  harness.app->set_cookies({session_cookie("__Host-quorvel", "q", kSeoulNewYear2030)});
  bridge_steps(layout, Json::array({reply_error("login_required")}));
  harness.app->fail_call("service-login.delete_cookie", "cookie is stuck");
  EXPECT_EQ(inspect().text, "cookie is stuck");
  EXPECT_EQ(harness.app->cookies().size(), 1u);
  EXPECT_FALSE(login_view->closed());
}

}  // namespace
}  // namespace quorvel
