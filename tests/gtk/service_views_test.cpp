// The service views and their navigation policy in the program's own shell.
// The service origin is not reachable here (every request goes to a closed
// port), so a service view shows the engine's error page under its address.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "config/origins.h"
#include "main/service_views.h"
#include "program_harness.h"
#include "runner/runner_host.h"
#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json invoke(const std::string& command, const json& args = json::object()) {
  return run_js(launcher_view()->native(),
                "return await window.__QUORVEL__.invoke(" + json(command).dump() + ", " + args.dump() + ");");
}

std::shared_ptr<AppWebView> studio_view() {
  return std::dynamic_pointer_cast<AppWebView>(harness().shell->get_webview("studio"));
}

GtkWidget* container() { return GTK_WIDGET(launcher_window()->container()); }

std::vector<double> bounds_of(const std::shared_ptr<AppWebView>& view) {
  return bounds_in(GTK_WIDGET(view->native()), container());
}

void settle(std::chrono::milliseconds time = 300ms) {
  wait_until([] { return false; }, time);
}

std::optional<StudioSelection> selection() {
  auto guard = harness().shell->state<RunnerHost>()->studio_selection.lock();
  return guard ? **guard : std::nullopt;
}

class ServiceViews : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
    // The page starts a sign-in of its own; without runner files it fails and the page
    // offers the sign-in again. Only then is the window left to these tests.
    ASSERT_TRUE(wait_until([] {
      return run_js(launcher_view()->native(), "return !document.getElementById('login-runner').hidden;") ==
             json({{"value", true}});
    }));
  }
  void TearDown() override { (void)close_service_views(*harness().shell); }

  // Opens the studio from the launcher page and waits for its (failed) load.
  std::shared_ptr<AppWebView> open_studio(const json& args) {
    const json answer = invoke("open_studio", args);
    EXPECT_EQ(answer, json({{"value", nullptr}}));
    auto studio = studio_view();
    if (studio) wait_until([&] { return !webkit_web_view_is_loading(studio->native()); });
    return studio;
  }
};

TEST_F(ServiceViews, TheStudioOpensUnderTheBarFollowsTheWindowReloadsInPlaceAndCloses) {
  auto studio = open_studio({{"development", false}, {"workspaceId", "w1"}, {"profileId", "p1"}});
  ASSERT_TRUE(studio);
  EXPECT_EQ(studio->url().value_or(""), std::string(SERVICE_ORIGIN) + "/marketing");
  EXPECT_EQ(bounds_of(studio), (std::vector<double>{0, 85, 1280, 775}));
  EXPECT_EQ(bounds_of(launcher_view()), (std::vector<double>{0, 0, 1280, 860}));
  EXPECT_TRUE(gtk_widget_is_focus(GTK_WIDGET(studio->native())));
  ASSERT_TRUE(selection());
  EXPECT_EQ(selection()->workspace_id, "w1");
  EXPECT_EQ(selection()->profile_id, "p1");

  // A window at rest lays out no more: placing the view must not ask for another frame.
  settle();
  struct Counter {
    int* layouts;
  };
  int layouts = 0;
  {
    SignalHandle counting = connect_signal(
        gtk_native_get_surface(GTK_NATIVE(launcher_window()->native())), "layout",
        +[](GdkSurface*, int, int, Counter* counter) { ++*counter->layouts; }, new Counter{&layouts});
    settle(500ms);
  }
  EXPECT_LT(layouts, 5);

  const auto file = std::filesystem::path(QUORVEL_GTK_TEST_OUTPUT_DIR) / "studio-view.png";
  std::filesystem::remove(file);
  const std::string command = "import -window root -crop 1280x860+0+0 " + file.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_GT(std::filesystem::file_size(file), 1000u);

  gtk_window_set_default_size(launcher_window()->native(), 1000, 700);
  EXPECT_TRUE(wait_until([&] {
    return bounds_of(studio) == std::vector<double>{0, 85, 1000, 615};
  })) << json(bounds_of(studio)).dump();
  gtk_window_set_default_size(launcher_window()->native(), 1280, 860);
  EXPECT_TRUE(wait_until([&] {
    return bounds_of(studio) == std::vector<double>{0, 85, 1280, 775};
  })) << json(bounds_of(studio)).dump();

  // Opening it again only shows it: no reload, the old page stays.
  run_js(studio->native(), "window.marker = 1; return 0;");
  EXPECT_EQ(invoke("open_studio", {{"development", false}, {"workspaceId", "w2"}}), json({{"value", nullptr}}));
  EXPECT_EQ(studio_view(), studio);
  EXPECT_EQ(run_js(studio->native(), "return window.marker;"), json({{"value", 1}}));
  EXPECT_FALSE(selection());

  EXPECT_EQ(invoke("reload_studio"), json({{"value", nullptr}}));
  EXPECT_TRUE(
      wait_until([&] { return run_js(studio->native(), "return window.marker === undefined;")["value"] == true; }));
  EXPECT_EQ(studio_view(), studio);
  EXPECT_EQ(bounds_of(studio), (std::vector<double>{0, 85, 1280, 775}));

  // The views close before the bridge is asked; this resource directory has no runner.
  EXPECT_EQ(invoke("runner_close_login"), json({{"thrown", "Bundled Node runtime is missing"}}));
  EXPECT_FALSE(studio_view());
  EXPECT_EQ(launcher_window()->webviews()->size(), 1u);
  EXPECT_FALSE(studio->native());
  int children = 0;
  for (auto* child = gtk_widget_get_first_child(container()); child; child = gtk_widget_get_next_sibling(child))
    ++children;
  EXPECT_EQ(children, 1);
}

// Every address the view has shown, as its "uri" property changed.
class UriLog {
 public:
  explicit UriLog(WebKitWebView* view)
      : handle_(connect_signal(
            view, "notify::uri",
            +[](WebKitWebView* view, GParamSpec*, Target* target) {
              const char* uri = webkit_web_view_get_uri(view);
              target->uris->push_back(uri ? uri : "");
            },
            new Target{&uris_})) {}
  const std::vector<std::string>& uris() const { return uris_; }
  bool saw(const std::string& uri) const { return std::find(uris_.begin(), uris_.end(), uri) != uris_.end(); }

 private:
  struct Target {
    std::vector<std::string>* uris;
  };
  std::vector<std::string> uris_;
  SignalHandle handle_;
};

// A page navigation to an allowed address, waited for: every navigation the
// page asked for before it has been decided by then.
bool fence(const std::shared_ptr<AppWebView>& view, const std::string& url) {
  run_js(view->native(), "location.href = " + json(url).dump() + "; return 0;");
  return wait_until([&] { return view->url().value_or("") == url; });
}

TEST_F(ServiceViews, NavigationsOffTheAllowedOriginsAreCancelledAndTheViewStays) {
  auto studio = open_studio({{"development", false}});
  ASSERT_TRUE(studio);
  const std::string start = std::string(SERVICE_ORIGIN) + "/marketing";
  ASSERT_EQ(studio->url().value_or(""), start);
  UriLog log(studio->native());
  const std::string refused[] = {
      "http://127.0.0.1:4173/",
      "http://example.com/page",
      std::string("https://user:secret@") + std::string(SERVICE_ORIGIN).substr(8) + "/marketing",
  };
  for (const auto& url : refused) {
    run_js(studio->native(), "location.href = " + json(url).dump() + "; return 0;");
    settle(200ms);
    EXPECT_EQ(studio->url().value_or(""), start) << url;
  }
  // An allowed origin is left to load, so the refusals above were the policy's.
  ASSERT_TRUE(fence(studio, "https://quorvel.kr/about"));
  for (const auto& url : refused) EXPECT_FALSE(log.saw(url)) << url;
}

std::string click_new_window_link(const std::string& url) {
  return "const a = document.createElement('a'); a.href = " + json(url).dump() +
         "; a.target = '_blank'; document.body.append(a); a.click(); return 0;";
}

TEST_F(ServiceViews, NewWindowsNeverOpenAndAnAllowedAddressLoadsInTheSameView) {
  auto studio = open_studio({{"development", false}});
  ASSERT_TRUE(studio);
  const std::string start = std::string(SERVICE_ORIGIN) + "/marketing";
  UriLog log(studio->native());
  auto* application = harness().shell->application();

  EXPECT_EQ(run_js(studio->native(), "return window.open('http://127.0.0.1:4173/popup');"), json({{"value", nullptr}}));
  run_js(studio->native(), click_new_window_link("http://127.0.0.1:4173/link"));
  settle(200ms);
  EXPECT_EQ(studio->url().value_or(""), start);
  // A link to an allowed origin asks for a new window too, and loads here instead.
  run_js(studio->native(), click_new_window_link("https://kauth.kakao.com/oauth"));
  EXPECT_TRUE(wait_until([&] { return studio->url().value_or("") == "https://kauth.kakao.com/oauth"; }));
  for (const char* url : {"http://127.0.0.1:4173/popup", "http://127.0.0.1:4173/link"})
    EXPECT_FALSE(log.saw(url)) << url;
  EXPECT_EQ(g_list_length(gtk_application_get_windows(application)), 1u);
  EXPECT_EQ(launcher_window()->webviews()->size(), 2u);
}

// The page writes the address the rules read: a blob: nested a hundred
// thousand times deep is refused like any other, whichever way it is asked for.
TEST_F(ServiceViews, DeeplyNestedBlobAddressesAreRefusedAndTheProgramGoesOn) {
  auto studio = open_studio({{"development", false}});
  ASSERT_TRUE(studio);
  const std::string start = std::string(SERVICE_ORIGIN) + "/marketing";
  UriLog log(studio->native());
  const std::string deep = "'blob:'.repeat(100000) + " + json(std::string(SERVICE_ORIGIN) + "/x").dump();
  const std::string asks[] = {
      "location.href = " + deep + "; return 0;",
      "window.open(" + deep + "); return 0;",
      "const a = document.createElement('a'); a.href = " + deep +
          "; a.target = '_blank'; document.body.append(a); a.click(); return 0;",
      "const a = document.createElement('a'); a.href = " + deep + "; document.body.append(a); a.click(); return 0;",
  };
  for (const auto& ask : asks) {
    run_js(studio->native(), ask);
    settle(200ms);
    EXPECT_EQ(studio->url().value_or(""), start) << ask;
  }
  ASSERT_TRUE(fence(studio, "https://quorvel.kr/about"));
  for (const auto& uri : log.uris()) EXPECT_FALSE(uri.starts_with("blob:")) << uri.substr(0, 80);
  EXPECT_EQ(g_list_length(gtk_application_get_windows(harness().shell->application())), 1u);
}

TEST_F(ServiceViews, GetNothingFromTheLocalApp) {
  auto studio = open_studio({{"development", false}});
  ASSERT_TRUE(studio);
  const char* load_script =
      "const script = document.createElement('script');"
      "const done = new Promise((resolve) => { script.onload = () => resolve('loaded'); script.onerror = () => "
      "resolve('refused'); });"
      "script.src = 'quorvel://localhost/app.js'; document.body.append(script);"
      "return await done;";
  EXPECT_EQ(run_js(studio->native(), load_script), json({{"value", "refused"}}));
  // The launcher page gets the same file.
  EXPECT_EQ(run_js(launcher_view()->native(), load_script), json({{"value", "loaded"}}));
}

}  // namespace
}  // namespace quorvel::gtk::testing
