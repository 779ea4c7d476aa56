/*
 * Tests the runner_connector_setup and runner_install_connector commands through a Harness built
 * over a temporary directory, with HOME pointed inside it so the native host manifest lands at a
 * known path. Each test scripts the bridge's replies with bridge_steps, makes the call, then
 * checks the answer text, the files on disk, the requests the bridge received and the window calls
 * the fake app recorded. A call whose nonce is absent or null is a start: it installs the
 * connector files and asks the bridge to open setup. A call with a string nonce is a recheck that
 * only asks for status. Argument and caller refusals write no manifest and start no bridge, and
 * the window steps stop at the first one that fails.
 */
#include <gtest/gtest.h>

#include "command_harness.h"
#include "main/commands/command_bodies.h"
#include "platform/platform_facts.h"
#include "runner/connector_install.h"
#include "runner/error_messages.h"

namespace quorvel {
namespace {

using namespace login_testing;

// Members are built in declaration order, not initializer order: dir comes first so home and
// layout can use its path, and harness comes last because make_host reads layout.
class ConnectorSetup : public ::testing::Test {
 protected:
  ConnectorSetup()
      : home("HOME", (dir.path() / "home").string()), layout(make_layout(dir.path())), harness(make_host(layout)) {}

  // No caller view is passed, so the harness's default view makes every call here.
  Answer setup(Json args) { return harness.call(runner_connector_setup_command, "runner_connector_setup", args); }
  // This resolves under dir/home only because the home member has pointed HOME there. Tests use
  // the file's existence as the sign that a start installed the connector.
  fs::path host_manifest() const {
    return native_host_manifest_path_under((dir.path() / "home").string(), kChromeHostDir);
  }
  // The window and focus requests, in order, without the caller check's URL reads.
  std::vector<std::string> window_calls() const {
    std::vector<std::string> out;
    for (const auto& c : harness.app->calls()) {
      if (c != "launcher.url") out.push_back(c);
    }
    return out;
  }

  TempDir dir;
  ScopedEnv home;
  RunnerLayout layout;
  Harness harness;
};

// The bridge's reply names its own extensionDir ("/from/bridge"), but the answer carries the
// layout's folder. So the command sets that member itself and passes only the nonce through:
// {nonce:"n-1", extensionDir:"/from/bridge"} comes back as {extensionDir:<layout folder>,
// nonce:"n-1"}.
TEST_F(ConnectorSetup, StartInstallsThenOpensSetupWithTheFolder) {
  bridge_steps(layout, Json::array({reply_result({{"nonce", "n-1"}, {"extensionDir", "/from/bridge"}})}));
  const auto answer = setup({{"chromeProfileId", "Default"}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const std::string extension_dir = layout.paths().extension_dir.string();
  // Json writes object keys in sorted order, so extensionDir comes before nonce whatever order
  // they were inserted in.
  EXPECT_EQ(answer.text, Json({{"extensionDir", extension_dir}, {"nonce", "n-1"}}).dump());
  EXPECT_TRUE(fs::exists(host_manifest()));
  EXPECT_TRUE(fs::exists(layout.paths().runner_root / "config" / "quorvel-chrome-connector.sh"));
  const auto requests = bridge_requests(layout);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["op"], "open-connector-setup");
  EXPECT_EQ(requests[0]["input"], Json({{"chromeProfileId", "Default"}, {"extensionDir", extension_dir}}));
  // The reply has no connected:true, so a start that succeeds makes no window call.
  EXPECT_EQ(window_calls(), std::vector<std::string>{});
}

// The key in the extension manifest is checked before anything is spawned. No bridge steps are
// scripted, and bridge_started staying false shows the command returned first.
TEST_F(ConnectorSetup, StartWithAWrongKeySendsNothing) {
  write_file(layout.paths().extension_dir / "manifest.json", R"({"key":"not-the-key"})");
  EXPECT_EQ(setup({{"chromeProfileId", "Default"}}).text,
            "Chrome connector extension key does not match the registered extension ID");
  EXPECT_FALSE(bridge_started(layout));
}

// An empty-string nonce still selects the status path, so it is whether a string is present, not
// its content, that makes a recheck. The input is forwarded as given and nothing is installed.
TEST_F(ConnectorSetup, RecheckAsksForStatusWithoutInstalling) {
  bridge_steps(layout, Json::array({reply_result({{"connected", false}})}));
  const auto answer = setup({{"chromeProfileId", "Profile 01"}, {"nonce", ""}});
  EXPECT_EQ(answer.text, R"({"connected":false})");
  const auto requests = bridge_requests(layout);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["op"], "connector-setup-status");
  EXPECT_EQ(requests[0]["input"].dump(), R"({"chromeProfileId":"Profile 01","nonce":""})");
  EXPECT_FALSE(fs::exists(host_manifest()));
}

TEST_F(ConnectorSetup, OnlyABooleanTrueConnectedBringsTheLauncherForward) {
  struct Case {
    Json args;
    Json result;
    bool forward;
  };
  // The exact window sequence a forward makes, including the two focus calls.
  const std::vector<std::string> forward = {"launcher.unminimize", "launcher.show", "launcher.set_focus",
                                            "launcher.set_focus"};
  // The second case has no nonce and is therefore a start, yet connected:true in its reply still
  // brings the launcher forward. The string "true" and the number 1 do not.
  const Case cases[] = {
      {{{"chromeProfileId", "Default"}, {"nonce", "n"}}, {{"connected", true}}, true},
      {{{"chromeProfileId", "Default"}}, {{"connected", true}, {"nonce", "n"}}, true},
      {{{"chromeProfileId", "Default"}, {"nonce", "n"}}, {{"connected", false}}, false},
      {{{"chromeProfileId", "Default"}, {"nonce", "n"}}, {{"connected", "true"}}, false},
      {{{"chromeProfileId", "Default"}, {"nonce", "n"}}, {{"connected", 1}}, false},
      {{{"chromeProfileId", "Default"}, {"nonce", "n"}}, {{"state", "waiting"}}, false},
      // Not an object: it cannot carry the folder and goes on as sent.
      {{{"chromeProfileId", "Default"}}, "opened", false},
  };
  // Each case rescripts the bridge and clears the cursor file and the recorded calls, so one
  // case's state cannot leak into the next.
  for (const auto& c : cases) {
    bridge_steps(layout, Json::array({reply_result(c.result)}));
    fs::remove(layout.paths().runner_root / "cursor");
    harness.app->clear_calls();
    const auto answer = setup(c.args);
    ASSERT_TRUE(answer.ok) << answer.text;
    // Only a start whose reply is an object gains extensionDir; case two expects
    // {"connected":true,"extensionDir":<layout folder>,"nonce":"n"}.
    Json expected = c.result;
    if (!c.args.contains("nonce") && expected.is_object())
      expected["extensionDir"] = layout.paths().extension_dir.string();
    EXPECT_EQ(answer.text, expected.dump()) << c.result.dump();
    EXPECT_EQ(window_calls(), c.forward ? forward : std::vector<std::string>{}) << c.result.dump();
  }
}

// Once unminimize has run, a failed show replaces the bridge's result as the answer, and no focus
// step follows.
TEST_F(ConnectorSetup, AFailedWindowRequestIsTheAnswer) {
  bridge_steps(layout, Json::array({reply_result({{"connected", true}})}));
  harness.app->fail_call("launcher.show", "window gone");
  EXPECT_EQ(setup({{"chromeProfileId", "Default"}, {"nonce", "n"}}).text, "window gone");
  EXPECT_EQ(window_calls(), (std::vector<std::string>{"launcher.unminimize", "launcher.show"}));
}

// "Profile 0" is turned away with the user-facing profile message before the manifest or the
// bridge is touched.
TEST_F(ConnectorSetup, ProfileZeroIsRefusedBeforeAnyWork) {
  EXPECT_EQ(setup({{"chromeProfileId", "Profile 0"}}).text, "Chrome 프로필을 다시 선택해 주세요.");
  EXPECT_FALSE(fs::exists(host_manifest()));
  EXPECT_FALSE(bridge_started(layout));
}

// OrderedJson keeps insertion order, so this checks that the record lists extensionId,
// extensionDir, nativeHostName and nativeHostManifest in that order rather than sorted.
TEST_F(ConnectorSetup, InstallConnectorAnswersTheRecordInDeclaredOrder) {
  const auto answer = harness.call(runner_install_connector_command, "runner_install_connector", Json::object());
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, OrderedJson({{"extensionId", CONNECTOR_EXTENSION_ID},
                                      {"extensionDir", layout.paths().extension_dir.string()},
                                      {"nativeHostName", NATIVE_HOST_NAME},
                                      {"nativeHostManifest", host_manifest().string()}})
                             .dump());
  // With the Node binary gone, a second install fails, so the runtime is checked on every call and
  // not only the first.
  fs::remove(layout.paths().node_binary);
  EXPECT_EQ(harness.call(runner_install_connector_command, "runner_install_connector", Json::object()).text,
            "Bundled Node runtime is missing");
}

// A null nonce counts as absent: the files are installed and open-connector-setup is sent.
TEST_F(ConnectorSetup, ANullNonceIsAStart) {
  const auto answer = setup({{"chromeProfileId", "Default"}, {"nonce", nullptr}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_TRUE(fs::exists(host_manifest()));
  EXPECT_EQ(bridge_requests(layout).at(0)["op"], "open-connector-setup");
}

// The studio view is refused as a caller. Yet the same view with an integer nonce gets the
// decoding error instead, which shows the arguments are decoded before the caller is checked.
TEST_F(ConnectorSetup, RefusalsBeforeAnyWork) {
  const auto studio = harness.app->add_webview("launcher", "studio", "https://app.quorvel.kr/studio");
  EXPECT_EQ(
      harness.call(runner_connector_setup_command, "runner_connector_setup", {{"chromeProfileId", "Default"}}, studio)
          .text,
      "This command is available only in the desktop launcher.");
  EXPECT_EQ(harness
                .call(runner_connector_setup_command, "runner_connector_setup",
                      {{"chromeProfileId", "Default"}, {"nonce", 7}}, studio)
                .text,
            "invalid args `nonce` for command `runner_connector_setup`: invalid type: integer `7`, expected a string");
  EXPECT_FALSE(fs::exists(host_manifest()));
  EXPECT_FALSE(bridge_started(layout));
}

// A bridge error becomes the answer through runner_error_message. A start has already written its
// files before the bridge runs; a recheck writes none. Neither touches the window.
TEST_F(ConnectorSetup, ABridgeFailureIsTheAnswerAndTheWindowStaysAlone) {
  struct Case {
    Json args;
    bool files_written;
  };
  const Case cases[] = {
      {{{"chromeProfileId", "Default"}}, true},
      {{{"chromeProfileId", "Default"}, {"nonce", "n"}}, false},
  };
  for (const auto& c : cases) {
    // The home folder is cleared so the manifest check reflects only this case.
    fs::remove_all(dir.path() / "home");
    bridge_steps(layout, Json::array({reply_error("chrome_not_found")}));
    fs::remove(layout.paths().runner_root / "cursor");
    harness.app->clear_calls();
    EXPECT_EQ(setup(c.args).text, runner_error_message("chrome_not_found")) << c.args.dump();
    EXPECT_EQ(fs::exists(host_manifest()), c.files_written) << c.args.dump();
    EXPECT_EQ(window_calls(), std::vector<std::string>{}) << c.args.dump();
  }
}

// A failure at unminimize leaves one recorded call, and a failure at show leaves two. Nothing
// after the failing step runs.
TEST_F(ConnectorSetup, TheFirstFailedWindowRequestEndsTheSteps) {
  struct Case {
    const char* failing;
    std::vector<std::string> made;
  };
  const Case cases[] = {
      {"launcher.unminimize", {"launcher.unminimize"}},
      {"launcher.show", {"launcher.unminimize", "launcher.show"}},
  };
  for (const auto& c : cases) {
    bridge_steps(layout, Json::array({reply_result({{"connected", true}})}));
    fs::remove(layout.paths().runner_root / "cursor");
    harness.app->clear_calls();
    // The failure set in the previous case would otherwise still apply.
    harness.app->clear_failures();
    harness.app->fail_call(c.failing, "window gone");
    EXPECT_EQ(setup({{"chromeProfileId", "Default"}, {"nonce", "n"}}).text, "window gone") << c.failing;
    EXPECT_EQ(window_calls(), c.made) << c.failing;
  }
}

}  // namespace
}  // namespace quorvel
