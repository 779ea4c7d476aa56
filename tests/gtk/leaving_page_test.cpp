// A page that leaves a view keeps running in its old web process until the
// next one has taken over; whatever it sends in that time must not pass for
// the document that replaced it.

#include <gtest/gtest.h>

#include "config/origins.h"
#include "local_server.h"
#include "main/service_views.h"
#include "program_harness.h"
#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kServiceHost = std::string(SERVICE_ORIGIN).substr(std::string_view("https://").size());
const std::string kKakaoHost = std::string(kKakaoAccountsOrigin).substr(std::string_view("https://").size());

std::string calling_script(const std::string& from) {
  return "const send = () => window.__QUORVEL__.invoke('desktop_request', {method: 'GET', path: '/probe', "
         "workspaceId: 'w1', from: '" +
         from + "'});";
}

class LeavingPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
    secure.put("/marketing", "text/html", "<!doctype html><p>studio</p>");
    // A page of a Kakao login origin, which may not call the studio's commands,
    // calls them without pause and moves the view on to the service origin.
    secure.put("/kakao.html", "text/html",
               "<!doctype html><script>" + calling_script("kakao") +
                   "setInterval(() => { for (let i = 0; i < 20; i++) send().catch(() => {}); }, 0);"
                   "setTimeout(() => { location.href = " +
                   json(std::string(SERVICE_ORIGIN) + "/landing.html").dump() + "; }, 150);</script>");
    secure.put("/landing.html", "text/html",
               "<!doctype html><body data-page=\"landing\"><script>" + calling_script("service") +
                   "window.answers = [];"
                   "for (let i = 0; i < 5; i++) send().then(() => answers.push('resolved'), "
                   "(e) => answers.push(String(e)));</script></body>");
    ASSERT_TRUE(open_studio_view(*harness().shell, false, std::nullopt));
    studio = std::dynamic_pointer_cast<AppWebView>(harness().shell->get_webview("studio"));
    ASSERT_TRUE(studio);
    ASSERT_TRUE(wait_for_load(studio->native(), "/marketing"));
  }
  void TearDown() override {
    harness().on_call = nullptr;
    (void)close_service_views(*harness().shell);
  }

  std::shared_ptr<AppWebView> studio;
  LocalServer secure{LocalServer::Scheme::https};
  ServedHosts served{harness().shell->network_session(), secure, {kServiceHost, kKakaoHost}};
};

TEST_F(LeavingPage, ARefusedPageMovingToTheServiceNeverCallsAsTheServicePage) {
  std::map<std::string, int> accepted;
  harness().on_call = [&](const CommandCall& call) {
    if (call.args.contains("from")) ++accepted[call.args["from"].get<std::string>()];
  };
  // The old page's last messages and the new page's commit race each other, so
  // a few rounds give the race its chances.
  for (int round = 0; round < 4; ++round) {
    const std::string kakao = std::string(kKakaoAccountsOrigin) + "/kakao.html?round=" + std::to_string(round);
    ASSERT_TRUE(studio->navigate(kakao));
    ASSERT_TRUE(wait_until(
        [&] {
          return studio->url().value_or("").ends_with("/landing.html") &&
                 run_js(studio->native(), "return window.answers?.length ?? 0;") == json({{"value", 5}});
        },
        20s))
        << round << ": " << studio->url().value_or("");
    // Whatever the old page still had on its way has arrived by now.
    wait_until([] { return false; }, 300ms);
    EXPECT_EQ(accepted["kakao"], 0) << round;
    // The new page's own calls pass the table and the studio check: only the
    // missing sign-in stops them.
    const json answers = run_js(studio->native(), "return window.answers;")["value"];
    for (const auto& answer : answers) {
      EXPECT_EQ(answer.get<std::string>().find("not allowed"), std::string::npos) << answer;
      EXPECT_EQ(answer.get<std::string>().find("only in the authenticated"), std::string::npos) << answer;
    }
  }
  EXPECT_EQ(accepted["service"], 4 * 5);
  EXPECT_TRUE(secure.saw("/kakao.html"));
}

}  // namespace
}  // namespace quorvel::gtk::testing
