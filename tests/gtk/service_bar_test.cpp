// With the studio over the launcher page, only the service bar of the page is
// in sight. What a click on the bar's Naver indicator has to tell the user is
// said there, beside the indicator, in the page's own words; the stand-in
// bridge answers each request in turn.

#include <gtest/gtest.h>

#include <libsoup/soup.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/origins.h"
#include "main/program_shell.h"
#include "private_dirs.h"
#include "program_harness.h"
#include "shell_harness.h"
#include "support/runner_fixture.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json reply(const json& result) { return json::array({{{"do", "reply"}, {"result", result}}}); }
json refusal(const std::string& code) {
  return json::array({{{"do", "reply"}, {"ok", false}, {"error", code}, {"omit", {"result"}}}});
}
const json kPlain = json::array({{{"do", "reply"}}});

json bar_script() {
  return {{"steps",
           {
               kPlain,  // close-login: the sign-in started at page load
               reply({{"accountKey", "acct-1"}, {"workspaces", {{{"id", "ws-a"}, {"name", "A"}}}}}),  // import-session
               kPlain,  // close-login: the identity is accepted, the studio opens
               reply({{"profiles", {{{"id", "Guest Profile"}, {"displayName", "Guest"}, {"accountName", ""}}}}}),
               reply({{"profiles", {{{"id", "Default"}, {"displayName", "Me"}, {"accountName", ""}}}}}),
               refusal("naver_account_changed"),  // inspect-naver
               refusal("login_required"),         // inspect-naver
           }}};
}

json page(const std::string& body) { return run_js(launcher_view()->native(), body); }

bool page_holds(const std::string& expression) {
  return wait_until([&] { return page("return " + expression + ";") == json({{"value", true}}); });
}


// The bar's line as the user sees it: its text, and whether it is displayed
// inside the strip the studio leaves uncovered.
json bar_line() {
  return page(
             "const line = document.getElementById('service-status');"
             "if (!line) return null;"
             "const box = line.getBoundingClientRect();"
             "const shown = line.checkVisibility() && box.width > 0 && box.height > 0 && box.top >= 0 && box.bottom <= "
             "85;"
             "return shown ? line.textContent : null;")
      .value("value", json());
}

TEST(ServiceBar, TheIndicatorsAnswerOverTheStudioIsSaidBesideIt) {
  auto view = launcher_view();
  ASSERT_TRUE(view && wait_for_load(view->native(), "/index.html"));
  ASSERT_TRUE(page_holds("document.getElementById('runner-status').textContent.startsWith('앱에서 로그인하면')"));
  sign_in_to_service();
  ASSERT_TRUE(page_holds("document.getElementById('runner-state').textContent === '대기'"));
  ASSERT_TRUE(harness().shell->get_webview("studio"));
  ASSERT_TRUE(page_holds("!document.getElementById('service-bar').hidden"));

  const json binding = {{"profileId", "profile-1"},
                        {"workspaceId", "ws-a"},
                        {"workspaceName", "A"},
                        {"accountKey", "acct-1"},
                        {"chromeProfileId", "Profile 2"}};
  struct Case {
    const char* what;
    std::string before;  // what the page holds before the click
    std::string said;
  };
  const Case cases[] = {
      {"Chrome lists only a Guest profile", "",
       "Chrome 프로필을 찾지 못했어요. Google Chrome에 로그인한 뒤 새로고침해 주세요."},
      {"the saved binding's Chrome profile is gone",
       "localStorage.setItem('quorvel.desktop.binding.v1', " + json(binding.dump()).dump() + ");",
       "선택한 Chrome 프로필을 찾지 못했어요. Chrome 프로필 목록을 새로고침한 뒤 다시 선택해 주세요."},
      {"naver_account_changed",
       "localStorage.removeItem('quorvel.desktop.binding.v1'); document.getElementById('chrome-profile').value = "
       "'Default';",
       "기존에 연결한 블로그와 다른 계정입니다. 기존 계정으로 로그인하거나 설정에서 새 프로필을 사용해 주세요."},
      {"login_required", "",
       "Quorvel 로그인이 필요해요. ‘Quorvel 로그인 시작’에서 로그인한 뒤 ‘로그인 완료 · 다음’을 눌러 주세요."},
  };
  for (const Case& c : cases) {
    page(c.before + "return true;");
    EXPECT_EQ(page("document.querySelector('#service-bar .connection-status').click(); return true;"),
              json({{"value", true}}))
        << c.what;
    ASSERT_TRUE(page_holds("document.querySelector('.connection-label').textContent === '네이버 · 확인 필요'"))
        << c.what;
    EXPECT_TRUE(wait_until([&] { return bar_line() == c.said; })) << c.what << ": " << bar_line();
    // The studio still covers the page.
    EXPECT_EQ(page("return document.querySelector('main').style.visibility;"), json({{"value", "hidden"}}));
  }
}

}  // namespace
}  // namespace quorvel::gtk::testing

using namespace quorvel;
using namespace quorvel::gtk::testing;

int main(int argc, char** argv) {
  return run_tests_with_bridge_script(argc, argv, bar_script(), "kr.quorvel.desktop.servicebartest");
}
