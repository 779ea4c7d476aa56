// The launcher view holds the launcher's commands, so it shows the program's
// own pages and nothing else, however a load starts: the page's own
// navigations, links and windows, or a load the page did not start (a link
// dropped onto the window is one).

#include <gtest/gtest.h>

#include "config/origins.h"
#include "local_server.h"
#include "program_harness.h"
#include "shell_harness.h"
#include "xdnd_drop.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class LauncherNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    view = launcher_view();
    ASSERT_TRUE(view);
    ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
    home = view->url().value_or("");
  }
  void TearDown() override {
    // Later tests expect the launcher page as it starts.
    if (view->url().value_or("") != home ||
        run_js(view->native(), "return window.marker ?? null;")["value"] != "kept") {
      ASSERT_TRUE(view->navigate(home));
      ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
    }
  }

  std::shared_ptr<AppWebView> view;
  std::string home;
  LocalServer server;
  LocalServer secure{LocalServer::Scheme::https};
  LocalHostReachable reachable{harness().shell->network_session()};
};

TEST_F(LauncherNavigation, NoLoadTakesTheLauncherViewOffItsOwnPages) {
  secure.put("/outside.html", "text/html", "<!doctype html><p>outside</p>");
  server.put("/plain.html", "text/html", "<!doctype html><p>plain</p>");
  const auto location = [](const std::string& url) { return "location.href = " + json(url).dump() + "; return null;"; };
  const auto link = [](const std::string& url, bool blank) {
    return "const a = document.createElement('a'); a.href = " + json(url).dump() + ";" +
           (blank ? "a.target = '_blank';" : "") + "document.body.append(a); a.click(); return null;";
  };
  const auto open = [](const std::string& url) { return "window.open(" + json(url).dump() + "); return null;"; };
  const auto dropped = [this](const std::string& url) {
    return [this, url] { webkit_web_view_load_uri(view->native(), url.c_str()); };
  };
  struct Case {
    std::string what;
    std::function<void()> start;
    std::optional<std::string> handed_off;  // to the system browser
  };
  const std::string https_page = secure.url("/outside.html");
  const std::string http_page = server.url("/plain.html");
  const std::string service = std::string(SERVICE_ORIGIN) + "/marketing";
  const auto by_page = [this](std::string script) {
    return [this, script] { EXPECT_EQ(run_js(view->native(), script), json({{"value", nullptr}})); };
  };
  const Case cases[] = {
      {"https, by location", by_page(location(https_page)), https_page},
      {"https, by link", by_page(link(https_page + "?by=link", false)), https_page + "?by=link"},
      {"https, in a new window by link", by_page(link(https_page + "?by=blank", true)), https_page + "?by=blank"},
      {"https, in a new window by script", by_page(open(https_page + "?by=open")), https_page + "?by=open"},
      {"https, dropped", dropped(https_page + "?by=drop"), https_page + "?by=drop"},
      {"the service, by location", by_page(location(service)), service},
      {"http, by location", by_page(location(http_page)), std::nullopt},
      {"http, dropped", dropped(http_page), std::nullopt},
      {"http, in a new window", by_page(open(http_page)), std::nullopt},
      {"the local origin's web form", by_page(location("http://quorvel.localhost/index.html")), std::nullopt},
      {"data", dropped("data:text/html,<p>data</p>"), std::nullopt},
      {"about:blank", by_page(location("about:blank")), std::nullopt},
  };
  for (const Case& c : cases) {
    run_js(view->native(), "window.marker = 'kept'; return null;");
    const auto opened_before = opened_in_browser().size();
    c.start();
    if (c.handed_off) {
      EXPECT_TRUE(wait_until([&] { return opened_in_browser().size() > opened_before; }, 5s)) << c.what;
    }
    const auto opened = opened_in_browser_after_fence(*view);
    EXPECT_EQ(std::vector<std::string>(opened.begin() + opened_before, opened.end()),
              c.handed_off ? std::vector<std::string>{*c.handed_off} : std::vector<std::string>{})
        << c.what;
    // The launcher page never stopped, and nothing of the other address loaded.
    EXPECT_EQ(view->url().value_or(""), home) << c.what;
    EXPECT_EQ(run_js(view->native(), "return window.marker ?? null;"), json({{"value", "kept"}})) << c.what;
    EXPECT_EQ(g_list_length(gtk_application_get_windows(harness().shell->application())), 1u) << c.what;
  }
  EXPECT_EQ(secure.requests(), std::vector<std::string>{});
  EXPECT_EQ(server.requests(), std::vector<std::string>{});
  EXPECT_EQ(launcher_window()->webviews()->size(), 1u);
}

// Dropped by another program onto the launcher page, a link is a load the page
// did not ask for.
TEST_F(LauncherNavigation, ADroppedLinkNeverLoadsInTheLauncherView) {
  secure.put("/dropped.html", "text/html", "<!doctype html><p>dropped</p>");
  server.put("/dropped.html", "text/html", "<!doctype html><p>dropped</p>");
  struct Case {
    std::string uri;
    std::optional<std::string> handed_off;
  };
  const Case cases[] = {
      {server.url("/dropped.html"), std::nullopt},
      {secure.url("/dropped.html"), secure.url("/dropped.html")},
  };
  const unsigned long window = x_window_of(launcher_window()->native());
  for (const Case& c : cases) {
    run_js(view->native(), "window.marker = 'kept'; return null;");
    const auto opened_before = opened_in_browser().size();
    auto dropped = drop_uri(window, 640, 430, c.uri);
    ASSERT_TRUE(wait_until([&] { return dropped.wait_for(0s) == std::future_status::ready; }, 15s)) << c.uri;
    EXPECT_TRUE(dropped.get()) << c.uri;
    if (c.handed_off) {
      EXPECT_TRUE(wait_until([&] { return opened_in_browser().size() > opened_before; }, 5s)) << c.uri;
    }
    const auto opened = opened_in_browser_after_fence(*view);
    EXPECT_EQ(std::vector<std::string>(opened.begin() + opened_before, opened.end()),
              c.handed_off ? std::vector<std::string>{*c.handed_off} : std::vector<std::string>{})
        << c.uri;
    EXPECT_EQ(view->url().value_or(""), home) << c.uri;
    EXPECT_EQ(run_js(view->native(), "return window.marker ?? null;"), json({{"value", "kept"}})) << c.uri;
  }
  EXPECT_EQ(secure.requests(), std::vector<std::string>{});
  EXPECT_EQ(server.requests(), std::vector<std::string>{});
}

TEST_F(LauncherNavigation, TheProgramsOwnPagesStillLoad) {
  const std::string again = home + "?again=1";
  EXPECT_EQ(run_js(view->native(), "location.href = " + json(again).dump() + "; return null;"),
            json({{"value", nullptr}}));
  EXPECT_TRUE(
      wait_until([&] { return view->url().value_or("") == again && !webkit_web_view_is_loading(view->native()); }));
  EXPECT_EQ(run_js(view->native(), "return (await window.__QUORVEL__.invoke('app_info')).version;"),
            json({{"value", "0.2.0"}}));
}

}  // namespace
}  // namespace quorvel::gtk::testing
