/*
 * Checks that require_launcher_caller and require_studio_caller accept a view only when both its
 * label and its URL match, and otherwise fail with one fixed text per check. Each case table row
 * gets a fresh FakeApp holding a single view in the "launcher" window, so no case sees another's
 * view. The last test makes every URL read fail, to show that the shell's own error is passed on
 * unchanged and that the URL is read before the label is judged.
 */
#include "main/caller_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "config/origins.h"
#include "platform/url.h"
#include "support/fake_shell.h"

namespace quorvel {
namespace {

using testing::FakeApp;

const std::string kService = std::string(SERVICE_ORIGIN);
const std::string kServiceHost = kService.substr(std::string("https://").size());
// Both texts are compared whole, so any change to the wording in the checks must be made here too.
const std::string kLauncherText = "This command is available only in the desktop launcher.";
const std::string kStudioText = "This command is available only in the authenticated Quorvel studio.";

// One row: the view's label, the URL it reports, and whether the check must pass.
struct CallerCase {
  std::string label;
  std::string url;
  bool passes;
};

// A new app for every row keeps views from earlier rows out of the lookup.
Status launcher_check(const CallerCase& c) {
  auto app = FakeApp::create();
  return require_launcher_caller(*app->add_webview("launcher", c.label, c.url));
}

Status studio_check(const CallerCase& c) {
  auto app = FakeApp::create();
  return require_studio_caller(*app->add_webview("launcher", c.label, c.url));
}

TEST(CallerChecks, LauncherCheck) {
  const CallerCase cases[] = {
      {"launcher", std::string(kLocalIndexUrl), true},
      {"launcher", "quorvel://localhost/", true},
      {"launcher", "quorvel://localhost/settings?tab=1#top", true},
      {"launcher", "http://quorvel.localhost/index.html", true},
      {"launcher", "https://quorvel.localhost/any/path?q#f", true},
      {"launcher", "https://quorvel.localhost:443/", true},
      {"launcher", kService + "/", false},
      {"launcher", "https://quorvel.kr/", false},
      {"launcher", "http://127.0.0.1:4173/", false},
      {"launcher", "http://quorvel.localhost:8080/", false},
      {"launcher", "quorvel://elsewhere/index.html", false},
      {"launcher", "http://evil.example\\@quorvel.localhost/", false},
      {"launcher", "about:blank", false},
      {"launcher", "", false},
      {"studio", std::string(kLocalIndexUrl), false},
      {"service-login", std::string(kLocalIndexUrl), false},
      {"Launcher", std::string(kLocalIndexUrl), false},
      {"launcher2", std::string(kLocalIndexUrl), false},
  };
  // Whatever the reason a row fails, label or URL, the error must be the same launcher text.
  for (const auto& c : cases) {
    const auto result = launcher_check(c);
    EXPECT_EQ(result.has_value(), c.passes) << c.label << " at " << c.url;
    if (!result) {
      EXPECT_EQ(result.error(), kLauncherText);
    }
  }
}

// Only https on the service host at its default port passes; any other port, plain http, a
// subdomain, a longer host, or credentials with a user or password fail. Empty credentials and a
// blob URL wrapping the service origin pass. The label must be exactly "studio".
TEST(CallerChecks, StudioCheck) {
  const CallerCase cases[] = {
      {"studio", kService + "/", true},
      {"studio", kService, true},
      {"studio", kService + "/w/12?tab=notes#top", true},
      {"studio", kService + ":443/", true},
      {"studio", "https://" + kServiceHost + ":8443/", false},
      {"studio", "https://" + kServiceHost + ":444/", false},
      {"studio", "http://" + kServiceHost + "/", false},
      {"studio", "https://sub." + kServiceHost + "/", false},
      {"studio", "https://user@" + kServiceHost + "/", false},
      {"studio", "https://user:pw@" + kServiceHost + "/", false},
      {"studio", "https://:pw@" + kServiceHost + "/", false},
      // Empty credentials are no credentials: the address reads as the bare origin.
      {"studio", "https://:@" + kServiceHost + "/", true},
      {"studio", "https://@" + kServiceHost + "/", true},
      {"studio", "https://user:@" + kServiceHost + "/", false},
      {"studio", "https://" + kServiceHost + ".evil.example/", false},
      {"studio", "https://evil.example/" + kServiceHost, false},
      {"studio", "https://quorvel.kr/", false},
      {"studio", "blob:" + kService + "/1f", true},  // a blob URL takes the origin it wraps
      {"studio", std::string(kLocalIndexUrl), false},
      {"service-login", kService + "/", false},
      {"studio-dev", kService + "/", false},
      {"studio-dev", "http://127.0.0.1:4173/", false},
      {"launcher", kService + "/", false},
      {"Studio", kService + "/", false},
  };
  for (const auto& c : cases) {
    const auto result = studio_check(c);
    EXPECT_EQ(result.has_value(), c.passes) << c.label << " at " << c.url;
    if (!result) {
      EXPECT_EQ(result.error(), kStudioText);
    }
  }
}

// fail_call makes the named view's URL read return the given text as an error.
TEST(CallerChecks, UnreadableUrlFailsWithTheShellText) {
  auto app = FakeApp::create();
  auto launcher = app->add_webview("launcher", "launcher", std::string(kLocalIndexUrl));
  auto studio = app->add_webview("launcher", "studio", kService + "/");
  auto other = app->add_webview("launcher", "service-login", kService + "/");
  app->fail_call("launcher.url", "webview gone");
  app->fail_call("studio.url", "webview gone");
  app->fail_call("service-login.url", "webview gone");
  // The shell's text comes back as is, not replaced by the check's own text.
  EXPECT_EQ(require_launcher_caller(*launcher).error(), "webview gone");
  EXPECT_EQ(require_studio_caller(*studio).error(), "webview gone");
  // The URL is read first, whatever the label.
  EXPECT_EQ(require_launcher_caller(*other).error(), "webview gone");
  // "service-login" would fail on its label alone, so getting the shell's text shows the label is
  // judged only after the URL is read.
  EXPECT_EQ(require_studio_caller(*other).error(), "webview gone");
}

}  // namespace
}  // namespace quorvel
