/*
 * Checks the command access table resolved from an empty asset table: which commands are allowed,
 * for which web-view labels and origins, and what check_access refuses. table() builds it once and
 * every test shares it. ask() calls check_access with the window label fixed to "launcher", so
 * only the command, web-view label and URL vary. grants_of flattens each grant into a context
 * string and its web-view labels. On the way it checks that no grant names a window and that each
 * grant is either local or remote, never both. Refusals must carry the "Command … not allowed by
 * ACL" text.
 */
#include "config/access_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/origins.h"
#include "platform/url.h"

namespace quorvel {
namespace {

const std::string kService = std::string(SERVICE_ORIGIN);
const std::string kServicePattern = kService + "/*";
// The local development server's pattern. The edge cases check that another port, or https on the
// same host, does not match it.
const std::string kDevPattern = "http://127.0.0.1:4173/*";
const std::string kLocalPage = std::string(kLocalIndexUrl);

// The seventeen commands granted only to the launcher view on the local page. The manifest's
// launcher permission must list them in this same order.
const std::vector<std::string> kLauncherCommands = {"app_info",
                                                    "open_studio",
                                                    "reload_studio",
                                                    "update_app",
                                                    "runner_info",
                                                    "runner_install_browser",
                                                    "runner_install_connector",
                                                    "runner_connector_setup",
                                                    "runner_setup",
                                                    "runner_chrome_profiles",
                                                    "runner_login",
                                                    "runner_inspect",
                                                    "runner_connect",
                                                    "runner_check",
                                                    "runner_naver",
                                                    "runner_revoke_connector",
                                                    "runner_close_login"};

struct ExpectedGrant {
  std::string context;  // "local" or the URL pattern
  std::vector<std::string> webviews;
};

std::vector<ExpectedGrant> grants_of(const std::vector<CommandGrant>& grants) {
  std::vector<ExpectedGrant> out;
  for (const auto& grant : grants) {
    EXPECT_TRUE(grant.window_labels.empty());
    EXPECT_EQ(grant.context.local, !grant.context.remote.has_value());
    // A local grant is reported as "local" and a remote one as its pattern text.
    out.push_back({grant.context.local ? "local" : grant.context.remote->text, grant.webview_labels});
  }
  return out;
}

// A function-local static: it is built on first use and then reused by every test in the file.
const AccessTable& table() {
  static const AccessTable resolved = build_app_context({}).access;
  return resolved;
}

Result<std::vector<CommandGrant>> ask(std::string_view command, std::string_view webview, std::string_view url) {
  return check_access(table(), {command, webview, "launcher", url});
}

// expected is a std::map, so it iterates in ascending key order. Walking table().allowed beside it
// means allowed must iterate in that same order and hold exactly these twenty commands (seventeen
// launcher commands plus three others).
TEST(AccessTable, ResolvesToTheTwentyCommandsGrantByGrant) {
  std::map<std::string, std::vector<ExpectedGrant>> expected;
  for (const auto& command : kLauncherCommands) expected[command] = {{"local", {"launcher"}}};
  expected["desktop_request"] = {{kServicePattern, {"studio"}}};
  expected["focus_studio"] = {{kServicePattern, {"studio"}}};
  // feedback_note is the only command with several grants: the launcher view locally, then three
  // web views on the service origin, then the same three on the dev server, in that order.
  expected["feedback_note"] = {{"local", {"launcher"}},
                               {kServicePattern, {"service-login", "studio", "studio-dev"}},
                               {kDevPattern, {"service-login", "studio", "studio-dev"}}};

  ASSERT_EQ(table().allowed.size(), 20u);
  auto want = expected.begin();
  for (const auto& [command, grants] : table().allowed) {
    ASSERT_NE(want, expected.end());
    EXPECT_EQ(command, want->first);
    const auto got = grants_of(grants);
    ASSERT_EQ(got.size(), want->second.size()) << command;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].context, want->second[i].context) << command << " grant " << i;
      EXPECT_EQ(got[i].webviews, want->second[i].webviews) << command << " grant " << i;
    }
    ++want;
  }
  // No command appears in a denied list.
  EXPECT_TRUE(table().denied.empty());
}

// One app manifest with three permissions in this order and no denies. The twelve shell manifests
// are only counted.
TEST(AccessTable, KeepsTheAppManifestAndTheShellManifests) {
  ASSERT_EQ(table().manifests.size(), 1u);
  const auto& manifest = table().manifests.front();
  EXPECT_EQ(manifest.key, "__app-acl__");
  ASSERT_EQ(manifest.permissions.size(), 3u);
  EXPECT_EQ(manifest.permissions[0].identifier, "allow-desktop-request");
  EXPECT_EQ(manifest.permissions[0].allow, (std::vector<std::string>{"desktop_request", "focus_studio"}));
  EXPECT_EQ(manifest.permissions[1].identifier, "allow-feedback-note");
  EXPECT_EQ(manifest.permissions[2].identifier, "allow-launcher-commands");
  EXPECT_EQ(manifest.permissions[2].allow, kLauncherCommands);
  for (const auto& permission : manifest.permissions) EXPECT_TRUE(permission.deny.empty());
  EXPECT_EQ(table().shell_manifests.size(), 12u);
}

// Each case is one call, and a refusal must also carry the ACL message with the command's name.
// The cases cover a command from the wrong view, hosts other than the configured origin, the dev
// server on another port or under https, the local page under its other host forms, plugin and
// unknown names, wrong letter case and the empty name.
TEST(AccessTable, EdgeCases) {
  struct Case {
    std::string command, webview, url;
    bool granted;
  } cases[] = {
      {"desktop_request", "launcher", kLocalPage, false},
      {"focus_studio", "launcher", kLocalPage, false},
      {"runner_login", "studio", kService + "/studio", false},
      {"app_info", "studio", kService + "/", false},
      {"open_studio", "studio", kService + "/", false},
      {"feedback_note", "service-login", kService + "/login", true},
      {"feedback_note", "service-login", "https://accounts.kakao.com/login", false},
      {"feedback_note", "service-login", "https://quorvel.kr/", false},
      {"desktop_request", "studio", "https://quorvel.kr/", false},
      {"desktop_request", "studio", kService + "/w/1?x=2#frag", true},
      {"focus_studio", "studio", kService + "/", true},
      {"feedback_note", "studio", "http://127.0.0.1:4173/", true},
      {"feedback_note", "studio-dev", "http://127.0.0.1:4173/deep/path?q", true},
      {"feedback_note", "studio", "http://127.0.0.1:4174/", false},
      {"feedback_note", "studio", "https://127.0.0.1:4173/", false},
      {"feedback_note", "launcher", kLocalPage, true},
      {"feedback_note", "launcher", kService + "/", false},
      {"feedback_note", "studio", kLocalPage, false},
      {"app_info", "launcher", kLocalPage, true},
      {"app_info", "launcher", "https://quorvel.localhost/index.html", true},
      {"app_info", "launcher", "http://quorvel.localhost/", true},
      {"runner_setup", "launcher", kService + "/", false},
      {"plugin:opener|open_url", "launcher", kLocalPage, false},
      {"plugin:updater|check", "launcher", kLocalPage, false},
      {"plugin:window|close", "studio", kService + "/", false},
      {"APP_INFO", "launcher", kLocalPage, false},
      {"shutdown", "launcher", kLocalPage, false},
      {"", "launcher", kLocalPage, false},
  };
  // has_value() is the grant. On refusal the error text must match exactly, with the command as
  // given.
  for (const auto& c : cases) {
    const auto result = ask(c.command, c.webview, c.url);
    EXPECT_EQ(result.has_value(), c.granted) << c.command << " from " << c.webview << " at " << c.url;
    if (!result) {
      EXPECT_EQ(result.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
}

// A star in the path matches any run, the empty one included, and the rest must match up to the
// end. For "a*b*c" against "axxbyybzc", a matches, the first star takes "xx", b matches, the
// second takes "yybz", and c ends the path. "acb" fails because no c follows the b. The
// million-character path checks long input both where it matches and where the final c is missing.
TEST(UrlPattern, AStarInThePathStandsForAnyRun) {
  const std::string long_path = "/" + std::string(1'000'000, 'a');
  struct Case {
    const char* pattern;
    std::string url;
    bool matches;
  } cases[] = {
      {"https://h.example/*", "https://h.example/", true},
      {"https://h.example/*", "https://h.example" + long_path, true},
      {"https://h.example/a*b*c", "https://h.example/abc", true},
      {"https://h.example/a*b*c", "https://h.example/axxbyybzc", true},
      {"https://h.example/a*b*c", "https://h.example/axxbyybzcd", false},
      {"https://h.example/a*b*c", "https://h.example/acb", false},
      {"https://h.example/a*b*c", "https://h.example" + long_path + "b", false},
      {"https://h.example/a**", "https://h.example/a", true},
      {"https://h.example/x", "https://h.example/x", true},
      {"https://h.example/x", "https://h.example/xy", false},
      {"https://h.example/x*", "https://h.example/y", false},
      {"https://h.example/*", "https://other.example/", false},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters of the URL go into a failure message, so the long path does not
    // flood it.
    EXPECT_EQ(url_pattern_matches(parse_url_pattern(c.pattern), c.url), c.matches)
        << c.pattern << " " << c.url.substr(0, 40);
  }
}

// Every launcher command must be refused at each listed URL from each label. On the local page it
// must be refused from every label except the exact "launcher", which excludes "Launcher" and
// "launcher " with its trailing space. The URLs cover ports, user info, backslashes before an @,
// subdomains, the local host as a suffix or inside a path or query, other schemes, blob, file,
// data and about URLs, the empty string and text that is no URL.
TEST(AccessTable, NoLauncherCommandOffTheLocalOrigin) {
  const std::string urls[] = {
      kService + "/",
      kService + ":443/",
      kService + ":8443/",
      "http://" + kService.substr(8) + "/",
      "https://sub." + kService.substr(8) + "/",
      "https://user@" + kService.substr(8) + "/",
      "https://quorvel.kr/",
      "https://accounts.kakao.com/",
      "https://kauth.kakao.com/",
      "http://127.0.0.1:4173/",
      "http://127.0.0.1:4173/index.html",
      "http://localhost/index.html",
      "https://localhost/index.html",
      "http://quorvel.localhost.evil.example/",
      "http://quorvel.localhost:8080/",
      "https://quorvel.localhost:444/",
      "http://quorvel.localhost@evil.example/",
      "http://evil.example\\@quorvel.localhost/",
      "https://evil.example\\@quorvel.localhost/",
      "https://evil.example/quorvel://localhost/index.html",
      "https://evil.example/?u=http://quorvel.localhost/",
      "http://sub.quorvel.localhost/",
      "quorvel://evil.example/index.html",
      "quorvel://localhost.evil.example/index.html",
      "other://localhost/index.html",
      "blob:quorvel://localhost/1",
      "file:///index.html",
      "data:text/html,hi",
      "about:blank",
      "",
      "not a url",
  };
  const std::string labels[] = {"launcher", "studio", "service-login", "studio-dev", "main", "Launcher"};
  for (const auto& command : kLauncherCommands) {
    for (const auto& url : urls) {
      for (const auto& label : labels) {
        EXPECT_FALSE(ask(command, label, url).has_value()) << command << " from " << label << " at " << url;
      }
    }
    for (const auto& label : {"studio", "service-login", "studio-dev", "main", "Launcher", "launcher "}) {
      EXPECT_FALSE(ask(command, label, kLocalPage).has_value()) << command << " from " << label;
    }
    EXPECT_TRUE(ask(command, "launcher", kLocalPage).has_value()) << command;
    // The grant covers the whole local origin: another path, query and fragment still pass.
    EXPECT_TRUE(ask(command, "launcher", "quorvel://localhost/other?x#y").has_value()) << command;
  }
}

// Even commands the launcher view may call locally are refused once it shows a remote page. This
// includes feedback_note, which those origins grant only to other views.
TEST(AccessTable, TheLauncherViewOffItsPageIsRefusedEveryCommand) {
  for (const auto& [command, grants] : table().allowed) {
    for (const std::string& url :
         {kService + "/", std::string("http://127.0.0.1:4173/"), std::string("https://quorvel.kr/")}) {
      EXPECT_FALSE(ask(command, "launcher", url).has_value()) << command << " at " << url;
    }
  }
}

// Plugin command names, unknown names, a name with a trailing space and the empty name are refused
// from each caller that holds some grant, always with the ACL message naming the command.
TEST(AccessTable, NamesOutsideTheTwentyAreRefusedFromEveryCaller) {
  const std::pair<std::string, std::string> callers[] = {
      {"launcher", kLocalPage},
      {"studio", kService + "/"},
      {"service-login", kService + "/sign-in"},
      {"studio-dev", "http://127.0.0.1:4173/"},
      {"studio", "http://127.0.0.1:4173/"},
  };
  for (const std::string name :
       {"plugin:opener|open_url", "plugin:updater|check", "plugin:updater|download_and_install", "plugin:event|listen",
        "plugin:webview|create_webview_window", "plugin:app|version", "plugin:path|resolve_directory", "shutdown",
        "feedback_note ", ""}) {
    for (const auto& [label, url] : callers) {
      const auto result = ask(name, label, url);
      EXPECT_FALSE(result.has_value()) << name << " from " << label;
      if (!result) {
        EXPECT_EQ(result.error(), "Command " + name + " not allowed by ACL");
      }
    }
  }
}

TEST(AccessTable, WindowLabelAloneGrantsNothing) {
  // Service views live in the launcher window; only the web-view label may decide.
  EXPECT_FALSE(check_access(table(), {"app_info", "studio", "launcher", kLocalPage}).has_value());
  // The reverse case: the launcher web view inside a window labelled studio gets no service
  // command.
  EXPECT_FALSE(check_access(table(), {"desktop_request", "launcher", "studio", kService + "/"}).has_value());
}

}  // namespace
}  // namespace quorvel
