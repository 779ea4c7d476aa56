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
const std::string kLauncherText = "This command is available only in the desktop launcher.";
const std::string kStudioText = "This command is available only in the authenticated Quorvel studio.";

struct CallerCase {
  std::string label;
  std::string url;
  bool passes;
};

Status launcher_check(const CallerCase& c) {
  auto app = FakeApp::create();
  return require_launcher_caller(*app->add_webview("launcher", c.label, c.url));
}

Status studio_check(const CallerCase& c) {
  auto app = FakeApp::create();
  return require_studio_caller(*app->add_webview("launcher", c.label, c.url));
}

TEST(CallerChecks, ServiceOriginIsACompleteHttpsOrigin) {
  EXPECT_TRUE(kService.starts_with("https://"));
  const auto parsed = parse_url(kService + "/");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->origin, kService);
  EXPECT_EQ(MARKETING_ORIGIN.size(), 18u);
  EXPECT_EQ(KAKAO_ACCOUNTS_ORIGIN.size(), 26u);
  EXPECT_EQ(KAKAO_AUTH_ORIGIN.size(), 23u);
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
  for (const auto& c : cases) {
    const auto result = launcher_check(c);
    EXPECT_EQ(result.has_value(), c.passes) << c.label << " at " << c.url;
    if (!result) {
      EXPECT_EQ(result.error(), kLauncherText);
    }
  }
}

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

TEST(CallerChecks, UnreadableUrlFailsWithTheShellText) {
  auto app = FakeApp::create();
  auto launcher = app->add_webview("launcher", "launcher", std::string(kLocalIndexUrl));
  auto studio = app->add_webview("launcher", "studio", kService + "/");
  auto other = app->add_webview("launcher", "service-login", kService + "/");
  app->fail_call("launcher.url", "webview gone");
  app->fail_call("studio.url", "webview gone");
  app->fail_call("service-login.url", "webview gone");
  EXPECT_EQ(require_launcher_caller(*launcher).error(), "webview gone");
  EXPECT_EQ(require_studio_caller(*studio).error(), "webview gone");
  // The URL is read first, whatever the label.
  EXPECT_EQ(require_launcher_caller(*other).error(), "webview gone");
  EXPECT_EQ(require_studio_caller(*other).error(), "webview gone");
}

TEST(OriginRules, ExternalHttps) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/", true},
      {kService + "/", true},
      {"https://accounts.kakao.com/login", true},
      {"HTTPS://Example.com/", true},
      {"http://example.com/", false},
      {"mailto:someone@example.com", false},
      {"ftp://example.com/", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"https://user@example.com/", false},
      {"https://user:pw@example.com/", false},
      {"https://:pw@example.com/", false},
      {"https://:@example.com/", true},
      {"https://", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_external_https_url(url), expected) << url;
}

TEST(OriginRules, AllowedServiceUrl) {
  const std::pair<std::string, bool> cases[] = {
      {kService + "/", true},
      {kService + ":443/login?next=/", true},
      {"https://quorvel.kr/", true},
      {"https://quorvel.kr/pricing#faq", true},
      {"https://accounts.kakao.com/login?continue=x", true},
      {"https://kauth.kakao.com/oauth/authorize", true},
      {"http://accounts.kakao.com/login", false},
      {"http://quorvel.kr/", false},
      {"http://" + kServiceHost + "/", false},
      {"https://" + kServiceHost + ":8443/", false},
      {"https://sub." + kServiceHost + "/", false},
      {"https://www.quorvel.kr/", false},
      {"https://kakao.com/", false},
      {"https://:pw@" + kServiceHost + "/", false},
      {"https://:@" + kServiceHost + "/", true},
      {"blob:" + kService + "/1f", true},
      {"blob:https://example.com/1f", false},
      {"https://user@" + kServiceHost + "/", false},
      {"https://user:pw@accounts.kakao.com/", false},
      {"https://example.com/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(is_allowed_service_url(url, SERVICE_ORIGIN), expected) << url;
  }
  // The service origin is the caller's, compared as given.
  EXPECT_TRUE(is_allowed_service_url("https://other.example/", "https://other.example"));
  EXPECT_FALSE(is_allowed_service_url(kService + "/", "https://other.example"));
  EXPECT_TRUE(is_allowed_service_url("https://quorvel.kr/", "https://other.example"));
}

TEST(OriginRules, AppLocalUrlIgnoresUserAndPath) {
  EXPECT_TRUE(is_app_local_url("http://me:pw@quorvel.localhost/x?y#z"));
  EXPECT_TRUE(is_app_local_url("quorvel://localhost"));
  EXPECT_FALSE(is_app_local_url("quorvel://LOCALHOST/"));
  EXPECT_FALSE(is_app_local_url("http://localhost/"));
}

}  // namespace
}  // namespace quorvel
