// What a service page may open beyond its own document: frames of other
// origins load as in a browser, and every new window the page asks for, by a
// link or by script, is decided by the view's policy and never opens.

#include <gtest/gtest.h>

#include "local_server.h"
#include "config/origins.h"
#include "main/service_views.h"
#include "program_harness.h"
#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kStudioAddress = std::string(SERVICE_ORIGIN) + "/marketing";

class ServicePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
    ASSERT_TRUE(open_studio_view(*harness().shell, false, std::nullopt));
    studio = std::dynamic_pointer_cast<AppWebView>(harness().shell->get_webview("studio"));
    ASSERT_TRUE(studio);
    wait_until([&] { return !webkit_web_view_is_loading(studio->native()); });
  }
  void TearDown() override { (void)close_service_views(*harness().shell); }

  // Shows `html` in the studio as a document of the service origin.
  void show_service_page(const std::string& html) {
    // A load still under way (an earlier case's navigation) could land after
    // this one and replace it.
    webkit_web_view_stop_loading(studio->native());
    wait_until([&] { return !webkit_web_view_is_loading(studio->native()); });
    // The document being replaced must not pass for the new one.
    run_js(studio->native(), "if (document.body) document.body.dataset.page = 'replaced'; return null;");
    webkit_web_view_load_html(studio->native(), html.c_str(), kStudioAddress.c_str());
    ASSERT_TRUE(wait_until([&] {
      return !webkit_web_view_is_loading(studio->native()) &&
             run_js(studio->native(), "return document.body?.dataset.page ?? null;") == json({{"value", "service"}});
    }));
  }

  std::shared_ptr<AppWebView> studio;
  LocalServer server;
  LocalServer secure{LocalServer::Scheme::https};
  LocalHostReachable reachable{harness().shell->network_session()};
};

TEST_F(ServicePage, AFrameOfAnotherOriginLoadsWithoutThePageApi) {
  // The frame tells its parent what it got once it runs.
  server.put("/plain.html", "text/html", "<!doctype html><p>plain</p>");
  secure.put("/frame.html", "text/html",
             "<!doctype html><script>parent.postMessage({api: typeof window.__QUORVEL__, "
             "href: location.href}, '*');</script>");
  const auto opened_before = opened_in_browser().size();
  show_service_page(
      "<!doctype html><body data-page=\"service\"><script>"
      "window.addEventListener('message', (e) => { window.frameReport = e.data; });"
      "</script><iframe src=\"" +
      secure.url("/frame.html") +
      "\"></iframe>"
      "<iframe src=\"" +
      server.url("/plain.html") + "\"></iframe></body>");

  ASSERT_TRUE(wait_until(
      [&] { return run_js(studio->native(), "return window.frameReport ?? null;")["value"].is_object(); }, 5s))
      << "asked: " << json(secure.requests()).dump() << ", to the browser: " << json(opened_in_browser()).dump();
  EXPECT_EQ(run_js(studio->native(), "return window.frameReport;"),
            json({{"value", {{"api", "undefined"}, {"href", secure.url("/frame.html")}}}}));
  // The page keeps its own address and its page API, and nothing went to the browser.
  EXPECT_EQ(studio->url().value_or(""), kStudioAddress);
  EXPECT_EQ(run_js(studio->native(), "return typeof window.__QUORVEL__;"), json({{"value", "object"}}));
  EXPECT_EQ(opened_in_browser().size(), opened_before);
  // A frame is still refused what the view itself is: plain http is never asked for.
  EXPECT_FALSE(server.saw("/plain.html"));
}

// Whether or not the other origin answers: a frame of it cannot be told from
// the page itself until its response is in, and one that never answers has
// none.
TEST_F(ServicePage, ThePageItselfLeavingForAnotherOriginGoesToTheBrowserAndStays) {
  secure.put("/outside.html", "text/html", "<!doctype html><body data-page=\"outside\"></body>");
  const auto location = [](const std::string& url) { return "location.href = " + json(url).dump() + "; return null;"; };
  const auto link = [](const std::string& url) {
    return "const a = document.createElement('a'); a.href = " + json(url).dump() +
           "; document.body.append(a); a.click(); return null;";
  };
  struct Case {
    const char* what;
    std::string url;
    std::string script;
  };
  const std::string answering = secure.url("/outside.html?from=page");
  const std::string unreachable = "https://unreachable.example/outside";
  // The view's own page never passes through another origin, not even on its way back.
  const std::string bouncing = secure.url("/bounce");
  secure.redirect("/bounce", std::string(SERVICE_ORIGIN) + "/back");
  const Case cases[] = {
      {"answering, by location", answering, location(answering)},
      {"answering, by link", answering, link(answering)},
      {"unreachable, by location", unreachable, location(unreachable)},
      {"unreachable, by link", unreachable, link(unreachable)},
      {"redirecting back, by location", bouncing, location(bouncing)},
  };
  for (const Case& c : cases) {
    show_service_page("<!doctype html><body data-page=\"service\"></body>");
    run_js(studio->native(), "window.marker = 'kept'; return null;");
    const auto opened_before = opened_in_browser().size();
    studio->user_acted();  // as a click would, so the limit on the page's own hand-offs stays out of it
    EXPECT_EQ(run_js(studio->native(), c.script), json({{"value", nullptr}})) << c.what;
    EXPECT_TRUE(wait_until([&] { return opened_in_browser().size() > opened_before; }, 5s)) << c.what;
    const auto opened = opened_in_browser_after_fence(*studio);
    EXPECT_EQ(std::vector<std::string>(opened.begin() + opened_before, opened.end()), std::vector<std::string>{c.url})
        << c.what;
    // The document that was showing never stopped, and no error page covers it.
    EXPECT_EQ(studio->url().value_or(""), kStudioAddress) << c.what;
    EXPECT_EQ(run_js(studio->native(), "return window.marker ?? null;"), json({{"value", "kept"}})) << c.what;
    EXPECT_FALSE(webkit_web_view_is_loading(studio->native())) << c.what;
  }
}

// The page's own move to an external address is decided before anything is
// asked of that address: the service view never requests it (with its cookies
// and its referrer, or a form's body), and the browser gets it exactly once,
// whatever the address would have answered.
TEST_F(ServicePage, AnExternalAddressOfThePageItselfGoesToTheBrowserOnceAndIsNeverRequested) {
  secure.put("/plain", "text/html", "<!doctype html><body data-page=\"outside\"></body>");
  secure.redirect("/to-http", server.url("/landing"));
  secure.redirect("/to-mailto", "mailto:someone@example.com");
  secure.put("/form", "text/html", "<!doctype html><p>posted</p>");
  server.put("/landing", "text/html", "<!doctype html><p>landing</p>");
  // The service origin itself, sending the page on to an external address.
  ServedHosts served(harness().shell->network_session(), secure,
                     {std::string(SERVICE_ORIGIN).substr(std::string_view("https://").size())});
  secure.redirect("/leave", secure.url("/plain?via=service"));

  const auto location = [](const std::string& url) { return "location.href = " + json(url).dump() + "; return null;"; };
  const auto link = [](const std::string& url) {
    return "const a = document.createElement('a'); a.href = " + json(url).dump() +
           "; document.body.append(a); a.click(); return null;";
  };
  const auto post = [](const std::string& url) {
    return "const f = document.createElement('form'); f.method = 'post'; f.action = " + json(url).dump() +
           "; const i = document.createElement('input'); i.name = 'secret'; i.value = 'from-the-app'; f.append(i);"
           "document.body.append(f); f.submit(); return null;";
  };
  struct Case {
    const char* what;
    std::string script;
    std::string handed_off;
    std::vector<std::string> requested;  // what the servers may see
  };
  const Case cases[] = {
      {"a plain page, by location", location(secure.url("/plain")), secure.url("/plain"), {}},
      {"a plain page, by link", link(secure.url("/plain?by=link")), secure.url("/plain?by=link"), {}},
      {"a page redirecting to http", location(secure.url("/to-http")), secure.url("/to-http"), {}},
      {"a page redirecting to mailto", location(secure.url("/to-mailto")), secure.url("/to-mailto"), {}},
      {"a form posted to it", post(secure.url("/form")), secure.url("/form"), {}},
      {"a service page redirecting to it",
       location(std::string(SERVICE_ORIGIN) + "/leave"),
       secure.url("/plain?via=service"),
       {"/leave"}},
  };
  for (const Case& c : cases) {
    show_service_page("<!doctype html><body data-page=\"service\"></body>");
    run_js(studio->native(), "window.marker = 'kept'; return null;");
    const auto opened_before = opened_in_browser().size();
    const auto secure_before = secure.requests().size();
    const auto plain_before = server.requests().size();
    studio->user_acted();  // as a click would, so the limit on the page's own hand-offs stays out of it
    EXPECT_EQ(run_js(studio->native(), c.script), json({{"value", nullptr}})) << c.what;
    EXPECT_TRUE(wait_until([&] { return opened_in_browser().size() > opened_before; }, 5s)) << c.what;
    const auto opened = opened_in_browser_after_fence(*studio);
    EXPECT_EQ(std::vector<std::string>(opened.begin() + opened_before, opened.end()),
              std::vector<std::string>{c.handed_off})
        << c.what;
    EXPECT_EQ(std::vector<std::string>(secure.requests().begin() + secure_before, secure.requests().end()), c.requested)
        << c.what;
    EXPECT_EQ(server.requests().size(), plain_before) << c.what;
    EXPECT_EQ(studio->url().value_or(""), kStudioAddress) << c.what;
    EXPECT_EQ(run_js(studio->native(), "return window.marker ?? null;"), json({{"value", "kept"}})) << c.what;
  }
}

// A second window or view would show up here.
void expect_one_window_two_views() {
  EXPECT_EQ(g_list_length(gtk_application_get_windows(harness().shell->application())), 1u);
  EXPECT_EQ(launcher_window()->webviews()->size(), 2u);
}

TEST_F(ServicePage, NewWindowsByLinkOrScriptGoThroughThePolicyAndNeverOpen) {
  show_service_page("<!doctype html><body data-page=\"service\"></body>");
  struct Case {
    const char* how;
    std::string script;
  };
  const auto link = [](const std::string& url) {
    return "const a = document.createElement('a'); a.href = " + json(url).dump() +
           "; a.target = '_blank'; document.body.append(a); a.click(); return null;";
  };
  const auto open = [](const std::string& url) { return "return window.open(" + json(url).dump() + ");"; };

  // Refused addresses: nothing loads anywhere, the page stays.
  const std::string refused = server.url("/refused.html");
  server.put("/refused.html", "text/html", "<!doctype html><p>refused</p>");
  for (const Case& c : {Case{"link", link(refused)}, Case{"script", open(refused)}}) {
    EXPECT_EQ(run_js(studio->native(), c.script), json({{"value", nullptr}})) << c.how;
    opened_in_browser_after_fence(*studio);
    EXPECT_EQ(studio->url().value_or(""), kStudioAddress) << c.how;
    expect_one_window_two_views();
  }
  EXPECT_FALSE(server.saw("/refused.html"));

  // Allowed addresses load in the view that asked, by either kind of request.
  for (const Case& c :
       {Case{"link", link("https://quorvel.kr/by-link")}, Case{"script", open("https://quorvel.kr/by-script")}}) {
    show_service_page("<!doctype html><body data-page=\"service\"></body>");
    EXPECT_EQ(run_js(studio->native(), c.script), json({{"value", nullptr}})) << c.how;
    const std::string expected = std::string("https://quorvel.kr/by-") + c.how;
    EXPECT_TRUE(wait_until([&] { return studio->url().value_or("") == expected; }, 5s))
        << c.how << ": " << studio->url().value_or("");
    expect_one_window_two_views();
  }
}

}  // namespace
}  // namespace quorvel::gtk::testing
