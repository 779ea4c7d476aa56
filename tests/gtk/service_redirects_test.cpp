// A service page's own navigation that a server redirects to an external
// https address: the view never requests that address, and the system browser
// gets the address the redirect points at, once, whichever allowed origins the
// redirects passed through on the way.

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

const std::string kService(SERVICE_ORIGIN);
const std::string kStudioAddress = kService + "/marketing";

std::string host_of(const std::string& origin) { return origin.substr(origin.find("://") + 3); }

std::string location(const std::string& url) { return "location.href = " + json(url).dump() + "; return null;"; }
std::string link(const std::string& url) {
  return "const a = document.createElement('a'); a.href = " + json(url).dump() +
         "; document.body.append(a); a.click(); return null;";
}
std::string post(const std::string& url) {
  return "const f = document.createElement('form'); f.method = 'post'; f.action = " + json(url).dump() +
         "; const i = document.createElement('input'); i.name = 'secret'; i.value = 'from-the-app'; f.append(i);"
         "document.body.append(f); f.submit(); return null;";
}

TEST(ServiceRedirects, AnExternalHttpsAddressARedirectPointsAtGoesToTheBrowserOnce) {
  ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
  LocalServer secure{LocalServer::Scheme::https};
  LocalServer plain;
  // The service's and Kakao's hosts are answered by `secure`; its own address
  // (127.0.0.1) stands for any outside site.
  ServedHosts served(harness().shell->network_session(), secure,
                     {host_of(kService), "quorvel.kr", "accounts.kakao.com", "kauth.kakao.com"});
  secure.put("/marketing", "text/html", "<!doctype html><body data-page=\"service\"></body>");
  secure.put("/outside", "text/html", "<!doctype html><body data-page=\"outside\"></body>");
  plain.put("/landing", "text/html", "<!doctype html><p>landing</p>");
  secure.redirect("/found", secure.url("/outside?by=302"), 302);
  secure.redirect("/temporary", secure.url("/outside?by=307"), 307);
  secure.redirect("/linked", secure.url("/outside?by=link"), 302);
  secure.redirect("/posted", secure.url("/outside?by=post"), 307);
  secure.redirect("/to-kakao", "https://accounts.kakao.com/bounce", 302);
  secure.redirect("/bounce", secure.url("/outside?by=kakao"), 307);
  secure.redirect("/to-http", plain.url("/landing"), 302);
  secure.redirect("/out", secure.url("/outside?by=marketing"), 302);
  secure.redirect("/out-307", secure.url("/outside?by=kakao-307"), 307);

  ASSERT_TRUE(open_studio_view(*harness().shell, false, std::nullopt));
  auto studio = std::dynamic_pointer_cast<AppWebView>(harness().shell->get_webview("studio"));
  ASSERT_TRUE(studio);

  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> handed_off;
    std::vector<std::string> requested;  // of `secure`, after the page itself
  };
  const Case cases[] = {
      {"302, by location", location(kService + "/found"), {secure.url("/outside?by=302")}, {"/found"}},
      {"307, by location", location(kService + "/temporary"), {secure.url("/outside?by=307")}, {"/temporary"}},
      {"302, by link", link(kService + "/linked"), {secure.url("/outside?by=link")}, {"/linked"}},
      {"307, a form posted", post(kService + "/posted"), {secure.url("/outside?by=post")}, {"/posted"}},
      {"302 then 307, through Kakao",
       location(kService + "/to-kakao"),
       {secure.url("/outside?by=kakao")},
       {"/to-kakao", "/bounce"}},
      {"302 from the marketing site",
       location("https://quorvel.kr/out"),
       {secure.url("/outside?by=marketing")},
       {"/out"}},
      {"307 from Kakao", link("https://kauth.kakao.com/out-307"), {secure.url("/outside?by=kakao-307")}, {"/out-307"}},
      {"302 to plain http: refused, not handed off", location(kService + "/to-http"), {}, {"/to-http"}},
  };
  for (const Case& c : cases) {
    webkit_web_view_load_uri(studio->native(), kStudioAddress.c_str());
    ASSERT_TRUE(wait_until([&] {
      return !webkit_web_view_is_loading(studio->native()) &&
             run_js(studio->native(), "return document.body?.dataset.page ?? null;") == json({{"value", "service"}});
    })) << c.what;
    run_js(studio->native(), "window.marker = 'kept'; return null;");
    const auto opened_before = opened_in_browser().size();
    const auto secure_before = secure.requests().size();

    EXPECT_EQ(run_js(studio->native(), c.script), json({{"value", nullptr}})) << c.what;
    // The last hop was asked for and the load has ended, wherever it went.
    EXPECT_TRUE(wait_until(
        [&] {
          return secure.requests().size() >= secure_before + c.requested.size() &&
                 !webkit_web_view_is_loading(studio->native()) &&
                 opened_in_browser().size() >= opened_before + c.handed_off.size();
        },
        10s))
        << c.what;
    // Nothing more follows.
    wait_until([] { return false; }, 300ms);

    const auto opened = opened_in_browser();
    EXPECT_EQ(std::vector<std::string>(opened.begin() + opened_before, opened.end()), c.handed_off) << c.what;
    EXPECT_EQ(std::vector<std::string>(secure.requests().begin() + secure_before, secure.requests().end()), c.requested)
        << c.what;
    EXPECT_FALSE(plain.saw("/landing")) << c.what;
    EXPECT_EQ(studio->url().value_or(""), kStudioAddress) << c.what;
    EXPECT_EQ(run_js(studio->native(), "return window.marker ?? null;"), json({{"value", "kept"}})) << c.what;
  }
  (void)close_service_views(*harness().shell);
}

}  // namespace
}  // namespace quorvel::gtk::testing
