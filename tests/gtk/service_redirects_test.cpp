// A service page's own navigation that a server redirects to an external
// https address: the view never requests that address, and the system browser
// gets the address the redirect points at, once, whichever allowed origins the
// redirects passed through on the way, and whatever its frames are redirected
// to meanwhile. A page that keeps leaving on its own opens the browser at most
// once in five seconds; what the user clicks always goes, once a click.

#include <gtest/gtest.h>

#include "config/origins.h"
#include "local_server.h"
#include "main/service_views.h"
#include "program_harness.h"
#include "real_click.h"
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

    studio->user_acted();  // as a click would, so the limit on the page's own hand-offs stays out of it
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
    // Nothing more follows: a later hand-off of the user's comes after
    // whatever this load would still hand off.
    const auto opened = opened_in_browser_after_fence(*studio);
    EXPECT_EQ(std::vector<std::string>(opened.begin() + opened_before, opened.end()), c.handed_off) << c.what;
    EXPECT_EQ(std::vector<std::string>(secure.requests().begin() + secure_before, secure.requests().end()), c.requested)
        << c.what;
    EXPECT_FALSE(plain.saw("/landing")) << c.what;
    EXPECT_EQ(studio->url().value_or(""), kStudioAddress) << c.what;
    EXPECT_EQ(run_js(studio->native(), "return window.marker ?? null;"), json({{"value", "kept"}})) << c.what;
  }
  (void)close_service_views(*harness().shell);
}

std::shared_ptr<AppWebView> studio_at(const std::string& address) {
  if (!open_studio_view(*harness().shell, false, std::nullopt)) return nullptr;
  auto studio = std::dynamic_pointer_cast<AppWebView>(harness().shell->get_webview("studio"));
  if (!studio) return nullptr;
  webkit_web_view_load_uri(studio->native(), address.c_str());
  const bool shown = wait_until([&] {
    return !webkit_web_view_is_loading(studio->native()) &&
           run_js(studio->native(), "return document.body?.dataset.page ?? null;") == json({{"value", "service"}});
  });
  return shown ? studio : nullptr;
}

// A page a button covers whole: a click on it runs the code in `window.onUser`.
const std::string kClickable =
    "<button style=\"position:fixed;left:0;top:0;width:100%;height:100%\" "
    "onclick=\"if (window.onUser) (0, eval)(window.onUser)\">go</button>";
// A point inside the studio view of the window.
constexpr int kStudioX = 400, kStudioY = 500;

void on_click(AppWebView& view, const std::string& code) {
  run_js(view.native(), "window.onUser = " + json(code).dump() + "; return null;");
}

std::vector<std::string> opened_since(std::size_t before, const std::vector<std::string>& opened) {
  return {opened.begin() + static_cast<std::ptrdiff_t>(std::min(before, opened.size())), opened.end()};
}

TEST(ServiceRedirects, APageLeavingOnItsOwnOpensTheBrowserAtMostOnceInFiveSeconds) {
  ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
  LocalServer secure{LocalServer::Scheme::https};
  ServedHosts served(harness().shell->network_session(), secure, {host_of(kService), "accounts.kakao.com"});
  // Every 700 ms the page leaves for the next address it is given, with no
  // user behind it; its last one is itself again.
  const std::string ticking =
      "<!doctype html><body data-page=\"service\">" + kClickable + "<script>window.targets = [];"
      "setInterval(() => { const next = window.targets.shift(); if (next) location.href = next; }, 700);"
      "</script></body>";
  secure.put("/ticking", "text/html", ticking);
  secure.put("/ticking-again", "text/html", ticking);
  secure.redirect("/same-site", secure.url("/outside?n=2"), 302);
  secure.redirect("/cross-site", secure.url("/outside?n=3"), 302);
  secure.redirect("/leaving", secure.url("/outside?by=click"), 302);
  auto studio = studio_at(kService + "/ticking");
  ASSERT_TRUE(studio);
  const auto give = [&](const std::vector<std::string>& targets) {
    run_js(studio->native(), "window.targets = " + json(targets).dump() + "; return null;");
  };

  const auto before = opened_in_browser().size();
  give({secure.url("/outside?n=1"), kService + "/same-site", "https://accounts.kakao.com/cross-site",
        secure.url("/outside?n=4"), secure.url("/outside?n=5"), kService + "/ticking-again"});
  ASSERT_TRUE(wait_until([&] { return opened_in_browser().size() > before; }, 10s));
  const auto first_went = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_until([&] {
    return studio->url().value_or("") == kService + "/ticking-again" &&
           !webkit_web_view_is_loading(studio->native()) &&
           run_js(studio->native(), "return document.body?.dataset.page ?? null;") == json({{"value", "service"}});
  }));
  // The user's click goes at once, however soon after the page's own; so does
  // the redirect of an allowed address the click opened in a new window.
  const auto clicked = opened_in_browser().size();
  on_click(*studio, "window.open(" + json(kService + "/leaving").dump() + ")");
  ASSERT_TRUE(real_click(kStudioX, kStudioY));
  EXPECT_TRUE(wait_until([&] { return opened_in_browser().size() > clicked; }, 10s));
  EXPECT_EQ(opened_since(before, opened_in_browser_after_fence(*studio)),
            (std::vector<std::string>{secure.url("/outside?n=1"), secure.url("/outside?by=click")}));

  // Five seconds after the page's last hand-off, it may hand one off again.
  wait_until([&] { return std::chrono::steady_clock::now() - first_went > 5200ms; }, 10s);
  const auto later = opened_in_browser().size();
  give({secure.url("/outside?n=6")});
  EXPECT_TRUE(wait_until([&] { return opened_in_browser().size() > later; }, 10s));
  EXPECT_EQ(opened_since(later, opened_in_browser_after_fence(*studio)),
            std::vector<std::string>{secure.url("/outside?n=6")});
  EXPECT_EQ(studio->url().value_or(""), kService + "/ticking-again");
  (void)close_service_views(*harness().shell);
}

// The engine calls all that runs inside a click's gesture the user's: the
// handler's code, its timers, what follows its awaited fetches. The click
// accounts for one hand-off; the rest are the page's own.
TEST(ServiceRedirects, AClickHandsOffOneAddressAndThePageNoMoreThanItsOwnShare) {
  ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
  LocalServer secure{LocalServer::Scheme::https};
  ServedHosts served(harness().shell->network_session(), secure, {host_of(kService)});
  secure.put("/clickable", "text/html", "<!doctype html><body data-page=\"service\">" + kClickable + "</body>");
  auto studio = studio_at(kService + "/clickable");
  ASSERT_TRUE(studio);
  const auto out = [&](const std::string& n) { return secure.url("/outside?n=" + n); };
  const auto open = [&](const std::string& n) { return "window.open(" + json(out(n)).dump() + ");"; };

  const auto before = opened_in_browser().size();
  on_click(*studio, open("1") + open("2") + "setTimeout(() => { " + open("3") + " }, 300);");
  ASSERT_TRUE(real_click(kStudioX, kStudioY));
  ASSERT_TRUE(wait_until([&] { return opened_in_browser().size() >= before + 2; }, 10s));
  wait_until([&] { return false; }, 1s);
  // A later click is the user's again, whatever the page did just before.
  on_click(*studio, open("4") + open("5"));
  ASSERT_TRUE(real_click(kStudioX, kStudioY));
  EXPECT_TRUE(wait_until([&] { return opened_in_browser().size() >= before + 3; }, 10s));
  wait_until([&] { return false; }, 1s);
  EXPECT_EQ(opened_since(before, opened_in_browser_after_fence(*studio)),
            (std::vector<std::string>{out("1"), out("2"), out("4")}));
  (void)close_service_views(*harness().shell);
}

// Holds the page's own redirect to an external address, once decided, until a
// frame's redirect to one has been decided after it.
struct FrameRedirectAfterThePages {
  int frame_redirects = 0;
  static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            FrameRedirectAfterThePages* self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (url.find("/frame-landing") != std::string::npos) ++self->frame_redirects;
    if (url.starts_with("https://elsewhere.example/")) {
      const int before = self->frame_redirects;
      const auto limit = std::chrono::steady_clock::now() + 5s;
      while (self->frame_redirects == before && std::chrono::steady_clock::now() < limit) {
        g_main_context_iteration(nullptr, FALSE);
      }
    }
    return FALSE;
  }
};

// A frame is redirected over and over while the page's own load is
// redirected through Kakao (on in a new web process) to an external address;
// the frame's redirects are the frame's business.
TEST(ServiceRedirects, TheAddressHandedOffIsWhereThePagesOwnRedirectPointed) {
  ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
  LocalServer secure{LocalServer::Scheme::https};
  ServedHosts served(harness().shell->network_session(), secure, {host_of(kService), "accounts.kakao.com"});
  secure.put("/framed", "text/html",
             "<!doctype html><body data-page=\"service\"><iframe id=\"f\"></iframe><script>let n = 0;"
             "setInterval(() => { document.getElementById('f').src = " +
                 json(secure.url("/frame-hop")).dump() + " + '?n=' + ++n; }, 25);</script></body>");
  secure.redirect("/frame-hop", secure.url("/frame-landing"), 302);
  secure.put("/frame-landing", "text/html", "<!doctype html><p>frame</p>");
  const std::vector<std::string> leaving = {"/leave-1", "/leave-2", "/leave-3"};
  for (const auto& path : leaving) {
    secure.redirect(path, "https://accounts.kakao.com/bounce" + path, 302);
    secure.redirect("/bounce" + path, "https://elsewhere.example" + path, 302);
  }
  auto studio = studio_at(kService + "/framed");
  ASSERT_TRUE(studio);
  ASSERT_TRUE(wait_until([&] { return secure.saw("/frame-landing"); }));
  FrameRedirectAfterThePages held;
  const auto watch = g_signal_connect(studio->native(), "decide-policy",
                                      G_CALLBACK(FrameRedirectAfterThePages::on_decide), &held);

  for (const auto& path : leaving) {
    const auto before = opened_in_browser().size();
    studio->user_acted();  // as a click would, so the limit on the page's own hand-offs stays out of it
    run_js(studio->native(), location(kService + path));
    EXPECT_TRUE(wait_until([&] { return opened_in_browser().size() > before; }, 10s)) << path;
    EXPECT_EQ(opened_since(before, opened_in_browser_after_fence(*studio)),
              std::vector<std::string>{"https://elsewhere.example" + path});
  }
  g_signal_handler_disconnect(studio->native(), watch);
  EXPECT_EQ(studio->url().value_or(""), kService + "/framed");
  (void)close_service_views(*harness().shell);
}


}  // namespace
}  // namespace quorvel::gtk::testing
