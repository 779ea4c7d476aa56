/*
 * Tests the desktop_request command, which passes a studio page's request to the runner bridge as
 * one desktop-request operation and returns the bridge's result as the answer. Each case builds a
 * Relay: a temporary HOME, a runner layout, a harness and an authenticated studio view. Cases
 * script the bridge's replies, then read back the single request it received. They check what the
 * command adds to the input: the profile from a matching selection, the session from the studio
 * cookie and the extension folder. They also check which inputs are refused before the bridge
 * starts and when a connector manifest is installed under HOME.
 */
#include <gtest/gtest.h>

#include "command_harness.h"
#include "main/commands/command_bodies.h"
#include "config/origins.h"
#include "platform/platform_facts.h"
#include "runner/connector_install.h"
#include "runner/desktop_relay.h"
#include "runner/error_messages.h"

namespace quorvel {
namespace {

using namespace login_testing;

// Connector installs are tested only on this exact path; a trailing slash already counts as a
// different path.
const std::string kConnectorPath = "/api/sns-connection";
// Extension-request body sent with the connector path; the install cases combine it with different
// methods and statuses.
const Json kExtensionBody = {{"action", "extension"}};

// A fresh runner per case, so the stand-in bridge's first request id is native-1.
class Relay {
 public:
  // Members are built in declaration order, dir_ then home_ then layout and harness, so HOME
  // already points into the temporary folder before anything reads it. Any connector install
  // therefore lands under that folder.
  Relay()
      : home_("HOME", (dir_.path() / "home").string()), layout(make_layout(dir_.path())), harness(make_host(layout)) {
    // A studio view on the service origin is the only caller this command accepts; calls made
    // without it are refused.
    studio = harness.app->add_webview("launcher", "studio", std::string(SERVICE_ORIGIN) + "/studio");
  }
  // Every call goes through the studio view, so only the argument and state checks can refuse it.
  Answer request(Json args) { return harness.call(desktop_request_command, "desktop_request", args, studio); }
  // Reads back the bridge's request log and expects exactly one desktop-request entry. A second
  // relay or a missed relay fails here, and at(0) throws when the log is empty.
  Json only_input() const {
    const auto requests = bridge_requests(layout);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.at(0)["op"], "desktop-request");
    return requests.at(0)["input"];
  }
  // Install is judged by whether the host manifest file exists under the temporary home.
  bool connector_installed() const {
    return fs::exists(native_host_manifest_path_under((dir_.path() / "home").string(), kChromeHostDir));
  }

 private:
  // Declared before home_ so that its path exists when home_ is built from it.
  TempDir dir_;
  ScopedEnv home_;

 public:
  RunnerLayout layout;
  Harness harness;
  std::shared_ptr<testing::FakeWebView> studio;
};

// A GET for /api/posts. A null body leaves the key out instead of sending "body": null.
Json request_args(const std::string& workspace, Json body = nullptr) {
  Json args = {{"path", "/api/posts"}, {"method", "GET"}, {"workspaceId", workspace}};
  if (!body.is_null()) args["body"] = body;
  return args;
}

// Selection ws-1/profile-1 matches the request's ws-1, so profileId is profile-1. The cookie
// becomes a session object carrying its expiry in seconds. The bridge's data {"b":1,"a":2} comes
// back as text with sorted keys.
TEST(RelayRequest, RelaysWithSelectionSessionAndFolder) {
  Relay relay;
  *relay.harness.host->studio_selection.lock().value() = StudioSelection{"ws-1", "profile-1"};
  relay.harness.app->set_cookies({session_cookie("__Host-quorvel", "tok", kSeoulNewYear2030)});
  bridge_steps(relay.layout, Json::array({reply_result({{"status", 200}, {"data", {{"b", 1}, {"a", 2}}}})}));

  const auto answer = relay.request(request_args("ws-1", {{"title", "hi"}}));
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, R"({"data":{"a":2,"b":1},"status":200})");
  EXPECT_EQ(relay.only_input().dump(),
            R"({"body":{"title":"hi"},"extensionDir":")" + relay.layout.paths().extension_dir.string() +
                R"(","method":"GET","path":"/api/posts","profileId":"profile-1",)"
                R"("session":{"cookieName":"__Host-quorvel","expires":1893456000,"sessionToken":"tok"},)"
                R"("workspaceId":"ws-1"})");
  // Path /api/posts is not the connector path, so a successful reply installs nothing.
  EXPECT_FALSE(relay.connector_installed());
}

// No cookie is set in any case, so session stays null throughout. Only the third case gets
// profile-1: the first selection names ws-1 but the request is for ws-2, and the second case has
// no selection.
TEST(RelayRequest, ProfileOnlyForTheSelectedWorkspaceAndNoCookieMeansNoSession) {
  struct Case {
    std::optional<StudioSelection> selection;
    Json args;
    Json profile;
  };
  const Case cases[] = {
      {StudioSelection{"ws-1", "profile-1"}, request_args("ws-2"), nullptr},
      {std::nullopt, request_args("ws-1"), nullptr},
      {StudioSelection{"ws-1", "profile-1"}, request_args("ws-1"), "profile-1"},
  };
  for (const auto& c : cases) {
    Relay relay;
    *relay.harness.host->studio_selection.lock().value() = c.selection;
    Json args = c.args;
    // An explicit null body reaches the bridge as null.
    args["body"] = nullptr;
    const auto answer = relay.request(args);
    ASSERT_TRUE(answer.ok) << answer.text;
    const auto input = relay.only_input();
    EXPECT_EQ(input["profileId"], c.profile) << c.args.dump();
    EXPECT_EQ(input["session"], nullptr);
    EXPECT_EQ(input["body"], nullptr);
  }
}

// Method matching ignores case, as "post" installs, but not spaces. Status must be the JSON
// integer 200; 201, 200.0 and "200" are all answered without installing.
TEST(RelayRequest, ConnectorInstallOnlyAfterAnExtensionRequestAnsweredWithIntegerStatus200) {
  struct Case {
    const char* name;
    std::string path;
    std::string method;
    std::string status_json;  // the result's status as the bridge writes it
    bool installed;
  };
  const Case cases[] = {
      {"lower-case post", kConnectorPath, "post", "200", true},
      {"trailing space", kConnectorPath, "POST ", "200", false},
      {"trailing slash", kConnectorPath + "/", "POST", "200", false},
      {"status 201", kConnectorPath, "POST", "201", false},
      {"status 200.0", kConnectorPath, "POST", "200.0", false},
      {"status string", kConnectorPath, "POST", "\"200\"", false},
  };
  for (const auto& c : cases) {
    Relay relay;
    // For example, status_json "200.0" gives {"ok":true,"status":200.0}. The answer check compares
    // against this text after parsing and dumping, so the float form is kept.
    const std::string result = R"({"ok":true,"status":)" + c.status_json + "}";
    // A raw reply line with id native-1, which matches only because each case builds a fresh
    // Relay.
    bridge_steps(relay.layout,
                 Json::array({Json::array(
                     {{{"do", "write"}, {"text", R"({"id":"native-1","ok":true,"result":)" + result + "}\n"}}})}));
    const auto answer =
        relay.request({{"path", c.path}, {"method", c.method}, {"body", kExtensionBody}, {"workspaceId", "ws-1"}});
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.text;
    EXPECT_EQ(answer.text, Json::parse(result).dump()) << c.name;
    EXPECT_EQ(relay.connector_installed(), c.installed) << c.name;
  }
}

// The request is relayed and answered with 200 first. Only then is the manifest key in the
// extension folder compared, and a mismatch turns the call into a rejection.
TEST(RelayRequest, AWrongExtensionKeyAfterStatus200RejectsWithTheKeyMessage) {
  Relay relay;
  write_file(relay.layout.paths().extension_dir / "manifest.json", R"({"key":"other"})");
  bridge_steps(relay.layout, Json::array({reply_result({{"status", 200}})}));
  const auto answer =
      relay.request({{"path", kConnectorPath}, {"method", "POST"}, {"body", kExtensionBody}, {"workspaceId", "ws-1"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "Chrome connector extension key does not match the registered extension ID");
  EXPECT_EQ(relay.only_input()["path"], kConnectorPath);
}

// Each refusal happens before the bridge is started. The checks include a cookie with no expiry,
// an upper-case workspace id, a missing caller, a failing cookie store and a poisoned selection
// lock.
TEST(RelayRequest, RefusalsBeforeTheBridge) {
  Relay relay;
  // A session cookie without an expiry yields the login_required message, not a request without a
  // session.
  relay.harness.app->set_cookies({session_cookie("__Host-quorvel", "tok", std::nullopt)});
  EXPECT_EQ(relay.request(request_args("ws-1")).text, runner_error_message("login_required"));
  // Workspace ids are held to the runner id rule, so the upper-case "WS-1" is refused.
  EXPECT_EQ(relay.request(request_args("WS-1")).text, "소문자, 숫자, 대시, 밑줄만 사용할 수 있습니다.");
  EXPECT_EQ(relay.harness.call(desktop_request_command, "desktop_request", request_args("ws-1")).text,
            "This command is available only in the authenticated Quorvel studio.");
  relay.harness.app->fail_call("studio.cookies_for_url", "store gone");
  EXPECT_EQ(relay.request(request_args("ws-1")).text, "로그인 상태를 읽지 못했어요.");
  // Once the lock is poisoned, a later request cannot read the selection and is refused.
  relay.harness.host->studio_selection.lock()->poison();
  EXPECT_EQ(relay.request(request_args("ws-1")).text, "Profile selection unavailable");
  EXPECT_FALSE(bridge_started(relay.layout));
}

// Method case, spaces and query in the path, and an array body all pass through untouched. Any
// cookie name, here one not named __Host-quorvel, becomes the session.
TEST(RelayRequest, MethodAndBodyGoOnUnchangedAndTheSessionIsReadThroughTheStudio) {
  Relay relay;
  relay.harness.app->set_cookies({session_cookie("__Host-vessora-marketing", "m", kSeoulNewYear2030)});
  const Json body = Json::array({1, "x", {{"b", true}}});
  const auto answer =
      relay.request({{"path", "/api/a b?q=1"}, {"method", "pAtCh"}, {"body", body}, {"workspaceId", "w"}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto input = relay.only_input();
  EXPECT_EQ(input["method"], "pAtCh");
  EXPECT_EQ(input["path"], "/api/a b?q=1");
  EXPECT_EQ(input["body"], body);
  EXPECT_EQ(input["session"]["cookieName"], "__Host-vessora-marketing");
  const auto calls = relay.harness.app->calls();
  // The cookies are read from the studio view for the service origin's root URL.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "studio.cookies_for_url " + std::string(SERVICE_ORIGIN) + "/"),
            calls.end());
}

// Relaying for ws-2 while ws-1 is selected must not clear or replace the stored selection.
TEST(RelayRequest, ASelectionForAnotherWorkspaceIsLeftInPlace) {
  Relay relay;
  *relay.harness.host->studio_selection.lock().value() = StudioSelection{"ws-1", "profile-1"};
  ASSERT_TRUE(relay.request(request_args("ws-2")).ok);
  const auto kept = *relay.harness.host->studio_selection.lock().value();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->workspace_id, "ws-1");
  EXPECT_EQ(kept->profile_id, "profile-1");
}

// The bridge error code is turned into its runner message. A failed reply never installs the
// connector, even on the connector path.
TEST(RelayRequest, ABridgeFailureIsTheAnswerAndInstallsNothing) {
  Relay relay;
  bridge_steps(relay.layout, Json::array({reply_error("workspace_denied")}));
  const auto answer =
      relay.request({{"path", kConnectorPath}, {"method", "POST"}, {"body", kExtensionBody}, {"workspaceId", "ws-1"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, runner_error_message("workspace_denied"));
  EXPECT_FALSE(relay.connector_installed());
}

// All cases share one Relay called without a caller. Argument decoding therefore reports missing
// or wrongly typed keys first, naming the key and its JSON type.
TEST(RelayRequest, ArgumentErrorsComeBeforeTheCallerCheck) {
  struct Case {
    Json args;
    std::string message;
  };
  const Case cases[] = {
      {{{"path", "/x"}, {"method", "GET"}},
       "invalid args `workspaceId` for command `desktop_request`: "
       "command desktop_request missing required key workspaceId"},
      {{{"path", "/x"}, {"workspaceId", "w"}},
       "invalid args `method` for command `desktop_request`: command desktop_request missing required key method"},
      {{{"path", "/x"}, {"method", nullptr}, {"workspaceId", "w"}},
       "invalid args `method` for command `desktop_request`: invalid type: null, expected a string"},
      {{{"path", Json::array()}, {"method", "GET"}, {"workspaceId", "w"}},
       "invalid args `path` for command `desktop_request`: invalid type: sequence, expected a string"},
      {{{"path", "/x"}, {"method", "GET"}, {"workspaceId", 5}},
       "invalid args `workspaceId` for command `desktop_request`: invalid type: integer `5`, expected a string"},
      // Keys the command does not name are ignored; then the caller check refuses.
      {{{"path", "/x"}, {"method", "GET"}, {"workspaceId", "w"}, {"extra", 1}},
       "This command is available only in the authenticated Quorvel studio."},
  };
  Relay relay;
  for (const auto& c : cases) {
    EXPECT_EQ(relay.harness.call(desktop_request_command, "desktop_request", c.args).text, c.message) << c.args.dump();
  }
  // Neither argument errors nor the caller refusal start the bridge.
  EXPECT_FALSE(bridge_started(relay.layout));
}

}  // namespace
}  // namespace quorvel
