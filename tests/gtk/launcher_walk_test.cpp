// The launcher page walked as its users walk it, in the program's own shell,
// with the stand-in bridge answering each request in turn: a session the
// program cannot use, then a returning user's sign-in, the Naver indicator,
// the Naver step up to a confirmed blog, and a drawer action that fails.
// The tests run in this order on the one window.

#include <gtest/gtest.h>

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/origins.h"
#include "main/program_shell.h"
#include "program_harness.h"
#include "private_dirs.h"
#include "shell_harness.h"
#include "support/runner_fixture.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path& root() {
  static fs::path path;
  return path;
}

const json kProfiles = {{"profiles",
                         {{{"id", "Default"}, {"displayName", "Me"}, {"accountName", ""}},
                          {{"id", "Profile 2"}, {"displayName", "Work"}, {"accountName", ""}}}}};

json reply(const json& result) { return json::array({{{"do", "reply"}, {"result", result}}}); }
json refusal(const std::string& code) {
  return json::array({{{"do", "reply"}, {"ok", false}, {"error", code}, {"omit", {"result"}}}});
}
const json kPlain = json::array({{{"do", "reply"}}});

// The bridge requests of the walk, in the order the page sends them.
json walk_script() {
  return {{"steps",
           {
               kPlain,  // close-login: the sign-in started at page load
               kPlain,  // close-login: the session cannot be used, the sign-in view closes
               kPlain,  // close-login: the sign-in started again, signed out
               kPlain,  // close-login: the sign-in started again after the binding was stored
               reply({{"accountKey", "acct-1"}, {"workspaces", {{{"id", "ws-a"}, {"name", "A"}}}}}),  // import-session
               kPlain,                           // close-login: the identity is accepted, the studio opens
               reply(kProfiles),                 // chrome-profiles: the indicator fills the list itself
               refusal("naver_login_required"),  // inspect-naver: the check
               kPlain,                           // close-login: the indicator enters the Naver step
               kPlain,                           // setup
               kPlain,                           // open-naver-login
               reply({{"snsLoginVerified", true}, {"blogId", "blog-1"}, {"blogUrl", ""}}),  // inspect-naver
               refusal("chrome_not_found"),  // chrome-profiles: the drawer's refresh
           }}};
}

json page(const std::string& body) { return run_js(launcher_view()->native(), body); }

bool page_holds(const std::string& expression) {
  return wait_until([&] { return page("return " + expression + ";") == json({{"value", true}}); });
}

std::string text_of(const std::string& id) {
  return page("return document.getElementById('" + id + "').textContent;").value("value", "");
}

void click(const std::string& selector) {
  EXPECT_EQ(page("document.querySelector(" + json(selector).dump() + ").click(); return true;"),
            json({{"value", true}}));
}

WebKitCookieManager* cookies() { return webkit_network_session_get_cookie_manager(harness().shell->network_session()); }


size_t service_cookie_count() {
  struct Read {
    bool done = false;
    size_t count = 0;
  } read;
  const std::string url = std::string(SERVICE_ORIGIN) + "/";
  webkit_cookie_manager_get_cookies(
      cookies(), url.c_str(), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Read*>(data);
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        out->count = g_list_length(list);
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        out->done = true;
      },
      &read);
  wait_until([&] { return read.done; });
  return read.count;
}

std::vector<json> requests_of(const std::string& op) {
  std::vector<json> found;
  for (const auto& line : bridge_lines(root())) {
    const json request = json::parse(line, nullptr, false);
    if (!request.is_discarded() && request.value("op", "") == op) found.push_back(request);
  }
  return found;
}

const char* kLoginOpened =
    "document.getElementById('runner-status').textContent === '앱에서 로그인하면 다음 단계로 "
    "자동 이동해요.'";

TEST(LauncherWalk, ASessionCookieWithoutExpiryIsDeletedByTheNextSignIn) {
  auto view = launcher_view();
  ASSERT_TRUE(view && wait_for_load(view->native(), "/index.html"));
  ASSERT_TRUE(page_holds(kLoginOpened));
  sign_in_to_service(-1);
  ASSERT_EQ(service_cookie_count(), 1u);

  // The poll cannot import it: the page comes back with its own sentence and its login button.
  ASSERT_TRUE(page_holds("!document.getElementById('login-runner').hidden"));
  EXPECT_EQ(text_of("runner-status"), "Quorvel 로그인이 필요해요. 로그인 시작을 눌러 주세요.");
  EXPECT_EQ(service_cookie_count(), 1u);

  // The next sign-in starts signed out, so the user can sign in again.
  click("#login-runner");
  ASSERT_TRUE(page_holds(kLoginOpened));
  EXPECT_EQ(service_cookie_count(), 0u);
  EXPECT_EQ(requests_of("close-login").size(), 3u);
  EXPECT_TRUE(requests_of("import-session").empty());
}

TEST(LauncherWalk, AReturningUsersConfirmedBlogSurvivesAFailingDrawerAction) {
  auto view = launcher_view();
  ASSERT_TRUE(view && wait_for_load(view->native(), "/index.html"));
  ASSERT_TRUE(page_holds(kLoginOpened));

  // A binding saved by an earlier run, with the Chrome profile "Profile 2"; the page reads it at start.
  const json binding = {{"profileId", "profile-1"},
                        {"workspaceId", "ws-a"},
                        {"workspaceName", "A"},
                        {"accountKey", "acct-1"},
                        {"chromeProfileId", "Profile 2"}};
  page("localStorage.setItem('quorvel.desktop.binding.v1', " + json(binding.dump()).dump() + "); return true;");
  webkit_web_view_reload(view->native());
  ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
  ASSERT_TRUE(page_holds(kLoginOpened));
  sign_in_to_service();
  // The poll imports the session and opens the studio.
  ASSERT_TRUE(wait_until([] { return requests_of("close-login").size() == 5; }));
  ASSERT_TRUE(page_holds("document.getElementById('runner-state').textContent === '대기'"));
  EXPECT_TRUE(harness().shell->get_webview("studio"));

  // The service bar's indicator answers the first click: it fills the Chrome profile list,
  // selects the saved binding's profile and checks that one.
  click("#service-bar .connection-status");
  ASSERT_TRUE(page_holds("document.querySelector('.connection-label').textContent === '네이버 · 재로그인 필요'"));
  EXPECT_EQ(text_of("runner-status"),
            "네이버 로그인을 기다리고 있어요. 네이버 로그인 창에서 로그인한 뒤 ‘로그인 "
            "완료 · 블로그 확인’을 눌러 주세요.");
  EXPECT_EQ(page("return document.getElementById('chrome-profile').value;"), json({{"value", "Profile 2"}}));

  click("#service-bar .connection-status");
  ASSERT_TRUE(page_holds("!document.getElementById('inspect-naver').hidden"));
  click("#inspect-naver");
  ASSERT_TRUE(page_holds("!document.getElementById('naver-complete').hidden"));
  const auto inspections = requests_of("inspect-naver");
  ASSERT_EQ(inspections.size(), 2u);
  for (const auto& request : inspections) EXPECT_EQ(request["input"]["chromeProfileId"], "Profile 2");
  EXPECT_EQ(requests_of("open-naver-login").at(0)["input"]["chromeProfileId"], "Profile 2");

  // A drawer action that fails says why in the status line and leaves the confirmed blog as it was.
  click("#refresh-chrome-profiles");
  ASSERT_TRUE(page_holds("document.getElementById('runner-status').textContent.startsWith('Google Chrome')"));
  EXPECT_EQ(text_of("runner-status"), "Google Chrome을 찾지 못했어요. Chrome 설치 상태를 확인해 주세요.");
  EXPECT_EQ(text_of("runner-state"), "로그인 확인 완료");
  EXPECT_EQ(text_of("onboarding-title"), "네이버 블로그 연결이 완료됐어요");
  EXPECT_EQ(page("const done = (id) => !document.getElementById(id).hidden;"
                 "return [done('naver-complete'), done('finish-studio'), done('login-naver'),"
                 " document.getElementById('step-3').classList.contains('done'),"
                 " document.querySelector('.connection-label').textContent];"),
            json({{"value", {true, true, false, true, "네이버 · 연결됨"}}}));

  // The state to look at: the panel, then the opened drawer with its Chrome profile list.
  for (const char* name : {"launcher-walk.png", "launcher-walk-drawer.png"}) {
    // Drawn: two frames have begun since the last change.
    page("await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))); return true;");
    const auto file = fs::path(QUORVEL_GTK_TEST_OUTPUT_DIR) / name;
    fs::remove(file);
    const std::string command = "import -window root -crop 1280x860+0+0 " + file.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    page(
        "const drawer = document.querySelector('.settings'); drawer.open = true; drawer.scrollIntoView();"
        "return true;");
  }
}

}  // namespace
}  // namespace quorvel::gtk::testing

using namespace quorvel;
using namespace quorvel::gtk::testing;

int main(int argc, char** argv) {
  return run_tests_with_bridge_script(argc, argv, walk_script(), "kr.quorvel.desktop.walktest", &root());
}
