/*
 * Google Test cases that drive the running shell: the launcher window and its page, child web
 * views added to it, the local protocol, cookies and window events. Tests run on the UI thread
 * from the shell's ready event, so each one turns the loop through wait_until and run_js instead
 * of blocking. The one shell, its launcher window and the Harness counters persist across tests.
 * That is why counters are compared with a value read at the start, and why ChildWebViews closes
 * its views by label in TearDown; LocalProtocol tests close their own views.
 */
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "config/app_config.h"
#include "local_server.h"
#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;

// The policy the page runs under, as its first violation reports it: the
// policy allows no fetch of the page's own origin.
std::string page_policy(WebKitWebView* view) {
  // A listener for the first securitypolicyviolation is set before the fetch of the page's own
  // URL, which the policy is expected to block. If no string comes back, the whole answer is
  // dumped so the failed comparison shows it.
  const json got = run_js(view,
                          "const policy = new Promise((resolve) => document.addEventListener("
                          "'securitypolicyviolation', (e) => resolve(e.originalPolicy), {once: true}));"
                          "fetch(location.href).catch(() => {});"
                          "return await policy;");
  return got.contains("value") && got["value"].is_string() ? got["value"].get<std::string>() : got.dump();
}

class LauncherWindow : public ::testing::Test {
 protected:
  // An assertion failing here skips the test body, so every LauncherWindow test starts with the
  // launcher page loaded.
  void SetUp() override {
    view = launcher_view();
    ASSERT_TRUE(view);
    ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
  }
  std::shared_ptr<AppWebView> view;
};

TEST_F(LauncherWindow, OpensAtItsSizeWithItsTitleMinimumAndIcon) {
  auto window = launcher_window();
  ASSERT_TRUE(window);
  GtkWidget* widget = GTK_WIDGET(window->native());
  // Size is read only once the widget is mapped and has a width, since before allocation its width
  // is zero.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0; }));
  EXPECT_EQ(gtk_widget_get_width(widget), 1280);
  EXPECT_EQ(gtk_widget_get_height(widget), 860);
  int min_width = 0, min_height = 0;
  gtk_widget_get_size_request(widget, &min_width, &min_height);
  EXPECT_EQ(min_width, 760);
  EXPECT_EQ(min_height, 640);
  EXPECT_STREQ(gtk_window_get_title(window->native()), "Quorvel");
  EXPECT_TRUE(gtk_window_get_resizable(window->native()));
  EXPECT_STREQ(gtk_window_get_default_icon_name(), "kr.quorvel.desktop");
  EXPECT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(gdk_display_get_default()), "kr.quorvel.desktop"));

  // inner_size is in physical pixels, the logical size times the scale factor: at scale 2 the
  // expected size is 2560 by 1720.
  auto scale = window->scale_factor();
  ASSERT_TRUE(scale);
  auto size = window->inner_size();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, static_cast<uint32_t>(1280 * *scale));
  EXPECT_EQ(size->height, static_cast<uint32_t>(860 * *scale));
  // The launcher web view fills the window.
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(view->native())), 1280);
  EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(view->native())), 860);
}

TEST_F(LauncherWindow, StaysLightWhenTheSystemTurnsDark) {
  GtkSettings* settings = gtk_settings_get_default();
  // The preference is switched on, yet the test expects it to read back off straight away and the
  // page's media query to stay light.
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  gboolean dark = TRUE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_FALSE(dark);
  EXPECT_EQ(run_js(view->native(), "return matchMedia('(prefers-color-scheme: dark)').matches;"),
            json({{"value", false}}));
}

TEST_F(LauncherWindow, ServesTheLauncherPageWithThePolicyAndItsScriptHashes) {
  const auto& context = *harness().shell->state<AppContext>();
  std::vector<std::string> hashes = context.assets.global_script_hashes;
  EXPECT_FALSE(hashes.empty());
  // The policy the page reports must equal the one built from the config and the global script
  // hashes, which must not be empty.
  EXPECT_EQ(page_policy(view->native()), content_security_policy(context.config, hashes));
  EXPECT_EQ(run_js(view->native(), "return document.title;"), json({{"value", "Quorvel"}}));
}

// A script that answers after its caller stopped waiting must not answer the
// next call, whose wait may sit where the first one's did.
TEST_F(LauncherWindow, AScriptThatAnswersLateAnswersNoLaterCall) {
  // Builds a body that sleeps ms milliseconds in the page and then returns value.
  const auto after = [](int ms, const char* value) {
    return "await new Promise((resolve) => setTimeout(resolve, " + std::to_string(ms) + ")); return '" + value + "';";
  };
  // The first call gives up at 100 ms while its script answers at 500 ms, inside the second call's
  // wait. That answer lands in the first call's own Outcome, so the second call still sees second.
  EXPECT_EQ(run_js(view->native(), after(500, "first"), std::chrono::milliseconds(100)), json({{"error", "timed out"}}));
  EXPECT_EQ(run_js(view->native(), after(1500, "second")), json({{"value", "second"}}));
}

TEST_F(LauncherWindow, InvokeResolvesWithTheCommandsAnswer) {
  const json answer = run_js(view->native(), "return await window.__QUORVEL__.invoke('app_info');");
  ASSERT_TRUE(answer.contains("value")) << answer.dump();
  EXPECT_EQ(answer["value"]["version"], "0.2.0");
  EXPECT_EQ(answer["value"]["platform"], "linux");
  EXPECT_EQ(answer["value"]["updaterConfigured"], true);
  // The page shows it too, in its settings drawer.
  EXPECT_TRUE(wait_until([&] {
    // Each poll is a nested run_js, which itself turns the loop, until the page has filled in its
    // version line.
    return run_js(view->native(), "return document.getElementById('version').textContent;") ==
           json({{"value", "버전 0.2.0 · linux"}});
  }));
}

// Without a runner the login cannot start: the page stays in view at step 1,
// shows why and offers the login again, with every control usable.
TEST_F(LauncherWindow, OffersTheLoginAgainWhenItCannotStart) {
  // The page is read only after the login section has been unhidden.
  ASSERT_TRUE(wait_until([&] {
    return run_js(view->native(), "return document.getElementById('login-runner').hidden;") == json({{"value", false}});
  }));
  const json page =
      run_js(view->native(),
             "const $ = (id) => document.getElementById(id);"
             "return {status: $('runner-status').textContent, badge: $('runner-state').textContent,"
             " bar: $('service-bar').hidden, main: document.querySelector('main').style.visibility,"
             " disabled: document.querySelectorAll('button:disabled, input:disabled, select:disabled').length,"
             " feedback: !!document.querySelector('quorvel-feedback')?.shadowRoot?.getElementById('toggle')};");
  ASSERT_TRUE(page.contains("value")) << page.dump();
  EXPECT_NE(page["value"]["status"], "");
  // The status must have moved past its first, preparing message.
  EXPECT_NE(page["value"]["status"], "로그인 창을 준비하고 있어요.");
  EXPECT_EQ(page["value"]["badge"], "확인 필요");
  EXPECT_EQ(page["value"]["bar"], true);
  // An empty inline visibility means main is not hidden by a style set on the element itself.
  EXPECT_EQ(page["value"]["main"], "");
  // Zero counts every button, input and select in the document; none of them may be disabled.
  EXPECT_EQ(page["value"]["disabled"], 0);
  EXPECT_EQ(page["value"]["feedback"], true);
}

// What only the engine can tell: the style sheets' geometry.
TEST_F(LauncherWindow, TheSidebarCollapsesToItsNumbersAndTheServiceBarFillsTheStrip) {
  // The same script toggles and then measures, so each run flips the state. The first run
  // collapses the sidebar to 64 px and the second expands it to 256 px, so the order of the two
  // checks matters.
  const std::string toggle =
      "const button = document.getElementById('toggle-sidebar'); button.click();"
      "const sidebar = document.getElementById('onboarding-sidebar');"
      "return {expanded: button.getAttribute('aria-expanded'), label: button.getAttribute('aria-label'),"
      " width: sidebar.getBoundingClientRect().width,"
      " eyebrow: getComputedStyle(sidebar.querySelector('.eyebrow')).display};";
  EXPECT_EQ(
      run_js(view->native(), toggle),
      json({{"value", {{"expanded", "false"}, {"label", "사이드바 펼치기"}, {"width", 64}, {"eyebrow", "none"}}}}));
  EXPECT_EQ(
      run_js(view->native(), toggle),
      json({{"value", {{"expanded", "true"}, {"label", "사이드바 접기"}, {"width", 256}, {"eyebrow", "block"}}}}));
  // The service bar is unhidden, measured and hidden again within one script run with no await. It
  // is measured where it would sit: a 1280 by 48 strip at the top left.
  EXPECT_EQ(run_js(view->native(),
                   "const bar = document.getElementById('service-bar'); bar.hidden = false;"
                   "const box = bar.getBoundingClientRect(); bar.hidden = true;"
                   "return [box.top, box.left, box.width, box.height];"),
            json({{"value", {0, 0, 1280, 48}}}));
}

TEST_F(LauncherWindow, AnswersFromWorkerThreadsReachThePage) {
  // An empty args object has no echo key, so the handler in main resolves {fromWorker: true} from
  // its detached thread after 20 ms.
  EXPECT_EQ(run_js(view->native(), "return await window.__QUORVEL__.invoke('runner_info', {});"),
            json({{"value", {{"fromWorker", true}}}}));
}

TEST_F(LauncherWindow, RefusedCallsRejectWithTheirMessage) {
  struct Case {
    const char* call;
    const char* message;
  };
  // Refused commands reject with an Error, which run_js reports as its message under thrown.
  const Case cases[] = {
      {"window.__QUORVEL__.invoke('desktop_request', {})", "Command desktop_request not allowed by ACL"},
      {"window.__QUORVEL__.invoke('focus_studio')", "Command focus_studio not allowed by ACL"},
      {"window.__QUORVEL__.invoke('plugin:opener|open_url', {})", "Command plugin:opener|open_url not allowed by ACL"},
      {"window.__QUORVEL__.invoke('app_info', 5)", "invalid args for command app_info: expected an object"},
      // The handler without the page key: what a frame without the page API would send.
      {"window.webkit.messageHandlers.quorvel.postMessage({command: 'app_info', args: {}})",
       "Refused a page message without the page key"},
      {"window.webkit.messageHandlers.quorvel.postMessage({key: 'guess', command: 'app_info'})",
       "Refused a page message without the page key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_js(view->native(), std::string("return await ") + c.call + ";"), json({{"thrown", c.message}}))
        << c.call;
  }
}

TEST_F(LauncherWindow, MalformedMessagesAreRefusedBeforeTheyReachTheHandler) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"channel.postMessage('app_info')", "Refused a malformed page message"},
      {"channel.postMessage(['app_info', {}])", "Refused a malformed page message"},
      {"channel.postMessage(null)", "Refused a malformed page message"},
      {"channel.postMessage(7)", "Refused a malformed page message"},
      {"channel.postMessage(undefined)", "Refused a malformed page message"},
      {"channel.postMessage({key: null, command: 'app_info', args: {}})",
       "Refused a page message without the page key"},
      {"channel.postMessage({key: 'x'.repeat(64), command: 'app_info'})",
       "Refused a page message without the page key"},
      {"window.__QUORVEL__.invoke('app_info', [1])", "invalid args for command app_info: expected an object"},
      {"window.__QUORVEL__.invoke('app_info', 'text')", "invalid args for command app_info: expected an object"},
      {"window.__QUORVEL__.invoke('app_info', true)", "invalid args for command app_info: expected an object"},
      {"window.__QUORVEL__.invoke('app_info', {deep})",
       "invalid args for command app_info: nested deeper than 512 levels"},
      {"window.__QUORVEL__.invoke('app_info', {cycle})",
       "invalid args for command app_info: nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    // handled_calls is read before each case so the check below can show the call never reached
    // the handler.
    const int before = harness().handled_calls;
    const std::string body = std::string(
                                 "const channel = window.webkit.messageHandlers.quorvel;"
                                 "let deep = []; for (let i = 1; i < 100000; ++i) deep = [deep];"
                                 "const cycle = {}; cycle.self = cycle;"
                                 "return await ") +
                             c.call + ";";
    EXPECT_EQ(run_js(view->native(), body), json({{"thrown", c.message}})) << c.call;
    EXPECT_EQ(harness().handled_calls, before) << c.call;
  }
}

// Notes carry up to five images of 2.8 MB each, so megabytes are ordinary.
TEST_F(LauncherWindow, LargeArgumentsAndNestingUpToTheLimitReachTheCommand) {
  const int before = harness().handled_calls;
  // The blob is 8 << 20 = 8,388,608 characters and is sent three times, about 24 MiB of text. deep
  // starts as one array wrapped 511 times, 512 in all, the depth the refused case names.
  const json answer = run_js(view->native(),
                             "const blob = 'x'.repeat(8 << 20);"
                             "let deep = []; for (let i = 1; i < 512; ++i) deep = [deep];"
                             "return await window.__QUORVEL__.invoke('app_info', {blob, list: [blob, blob], deep});");
  // The dump is cut to 300 characters so a failure does not print megabytes.
  ASSERT_TRUE(answer.contains("value")) << answer.dump().substr(0, 300);
  EXPECT_EQ(answer["value"]["version"], "0.2.0");
  // Exactly one call reached the handler.
  EXPECT_EQ(harness().handled_calls, before + 1);
}

TEST_F(LauncherWindow, ThePageApiCannotBeReplacedByThePage) {
  // The assignment may throw or be ignored. Either way the original API is expected to stay, and
  // its invoke returns a thenable.
  const json result = run_js(view->native(),
                             "try { window.__QUORVEL__ = {invoke: () => 1}; } catch (e) {}"
                             "return typeof window.__QUORVEL__.invoke('app_info').then;");
  EXPECT_EQ(result, json({{"value", "function"}}));
}

TEST_F(LauncherWindow, ASecondStartCallsTheHandlerAndOpensNoWindow) {
  const int before = harness().second_starts;
  // Activating the running application again stands in for a second start. The single_instance
  // callback counts it, and no second window is expected.
  g_application_activate(G_APPLICATION(harness().shell->application()));
  EXPECT_TRUE(wait_until([&] { return harness().second_starts == before + 1; }));
  EXPECT_EQ(harness().shell->windows().size(), 1u);
  EXPECT_EQ(g_list_length(gtk_application_get_windows(harness().shell->application())), 1u);
}

TEST_F(LauncherWindow, WindowOperationsFromAnotherThreadRunOnTheUiThread) {
  auto window = launcher_window();
  // The calls run on other threads while this one keeps turning the loop; calling get() at once
  // would block the loop they are expected to run on.
  auto size = std::async(std::launch::async, [&] { return window->inner_size(); });
  auto url = std::async(std::launch::async, [&] { return view->url(); });
  ASSERT_TRUE(wait_until([&] {
    return size.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
           url.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_TRUE(size.get().has_value());
  EXPECT_EQ(url.get().value_or(""), "quorvel://localhost/index.html");
}

TEST_F(LauncherWindow, TakesAScreenshotOfTheWindow) {
  // The page has settled once the login it starts with has ended.
  ASSERT_TRUE(wait_until([&] {
    // The page counts as settled when its version line is filled and its login section is shown.
    return run_js(view->native(),
                  "return document.getElementById('version').textContent !== '' &&"
                  " !document.getElementById('login-runner').hidden;") == json({{"value", true}});
  }));
  const auto file = std::filesystem::path(QUORVEL_GTK_TEST_OUTPUT_DIR) / "launcher-window.png";
  std::filesystem::remove(file);
  // Let the last frame reach the screen.
  wait_until([] { return false; }, std::chrono::milliseconds(300));
  // The import command grabs a 1280 by 860 crop at the screen's top left, so the window is
  // expected to sit at the origin.
  const std::string command = "import -window root -crop 1280x860+0+0 " + file.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  // More than 1000 bytes rules out an empty capture file.
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

class ChildWebViews : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* label : {"studio", "other"}) {
      // Views under the labels these tests use are closed so the next test can add one under the
      // same label. The result is ignored, since a test may have closed the view already.
      if (auto view = harness().shell->get_webview(label)) (void)view->close();
    }
  }
};

TEST_F(ChildWebViews, SitAtTheirLogicalBoundsWithTheirInitScriptAndThePageApi) {
  auto window = launcher_window();
  WebViewSpec spec;
  spec.label = "studio";
  spec.url = "quorvel://localhost/hashed.html";
  spec.init_script = "window.initRan = (window.initRan || 0) + 1;";
  // The child sits below an 85 px strip and fills the rest: 85 + 775 = 860, the window's height.
  auto added = window->add_child(spec, {0, 85}, {1280, 775});
  ASSERT_TRUE(added) << added.error();
  auto child = std::dynamic_pointer_cast<AppWebView>(*added);
  ASSERT_TRUE(wait_for_load(child->native(), "/hashed.html"));
  GtkWidget* widget = GTK_WIDGET(child->native());
  // Bounds are read only after GTK has given the widget a height.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_height(widget) > 0; }));
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(window->container()), &bounds));
  EXPECT_EQ(bounds.origin.x, 0);
  EXPECT_EQ(bounds.origin.y, 85);
  EXPECT_EQ(bounds.size.width, 1280);
  EXPECT_EQ(bounds.size.height, 775);

  // An initRan of 1 shows the init script ran once; inlineRan shows the page's hashed inline
  // script was allowed.
  EXPECT_EQ(
      run_js(child->native(), "return [window.initRan, window.inlineRan === true, typeof window.__QUORVEL__.invoke];"),
      json({{"value", {1, true, "function"}}}));
  // Same local page, other label: the table grants the launcher only.
  EXPECT_EQ(run_js(child->native(), "return await window.__QUORVEL__.invoke('app_info');"),
            json({{"thrown", "Command app_info not allowed by ACL"}}));
  auto views = window->webviews();
  ASSERT_TRUE(views);
  EXPECT_EQ(views->size(), 2u);
  EXPECT_EQ((*added)->window(), std::shared_ptr<Window>(window));

  // Layout applies the move later, so the new bounds are polled rather than read at once.
  ASSERT_TRUE(child->set_bounds({10, 100}, {600, 400}));
  graphene_rect_t moved{};
  EXPECT_TRUE(wait_until([&] {
    return gtk_widget_compute_bounds(widget, GTK_WIDGET(window->container()), &moved) && moved.origin.x == 10 &&
           moved.origin.y == 100 && moved.size.width == 600 && moved.size.height == 400;
  })) << moved.origin.x
      << "," << moved.origin.y << " " << moved.size.width << "x" << moved.size.height;

  // Labels are unique: a second add under studio fails while the first view is open.
  EXPECT_FALSE(window->add_child(spec, {0, 85}, {100, 100})) << "a second view with the same label";
  ASSERT_TRUE(child->close());
  EXPECT_FALSE(harness().shell->get_webview("studio"));
  // A closed view refuses further operations such as reload, and the window again lists only the
  // launcher.
  EXPECT_FALSE(child->reload());
  EXPECT_EQ(window->webviews()->size(), 1u);
}

// The launcher's own page is drawn without GL compositing; hosted pages keep
// the engine's default, so that their WebGL and accelerated layers still work.
TEST_F(ChildWebViews, OnlyTheLocalAppPagesGoWithoutHardwareAcceleration) {
  auto launcher = launcher_view();
  ASSERT_TRUE(launcher);
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(launcher->native())),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  LocalServer server;
  server.put("/hosted.html", "text/html", "<p>hosted</p>");
  WebViewSpec spec;
  spec.label = "studio";
  spec.url = server.url("/hosted.html");
  auto added = launcher_window()->add_child(spec, {0, 85}, {1280, 775});
  ASSERT_TRUE(added) << added.error();
  auto child = std::dynamic_pointer_cast<AppWebView>(*added);
  ASSERT_TRUE(wait_for_load(child->native(), "/hosted.html"));
  // The engine's default (the test run itself may turn compositing off).
  auto defaults = GObjectHandle<WebKitSettings>::adopt(webkit_settings_new());
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(child->native())),
            webkit_settings_get_hardware_acceleration_policy(defaults.get()));
}

TEST_F(ChildWebViews, ThePolicyDecidesNavigationsAndNewWindowsOpenNothing) {
  auto window = launcher_window();
  std::vector<std::string> asked;
  std::vector<std::string> new_windows;
  WebViewSpec spec;
  spec.label = "other";
  spec.url = "quorvel://localhost/hashed.html";
  spec.on_navigation = [&](const std::string& url) {
    asked.push_back(url);
    // URLs containing inline are refused and everything else loads; every decision is recorded in
    // asked.
    return NavigationAnswer{
        url.find("inline") == std::string::npos ? NavigationAnswer::Kind::load : NavigationAnswer::Kind::refuse,
        nullptr};
  };
  spec.on_new_window = [&](const std::string& url) { new_windows.push_back(url); };
  auto added = window->add_child(spec, {0, 85}, {400, 300});
  ASSERT_TRUE(added);
  auto child = std::dynamic_pointer_cast<AppWebView>(*added);
  ASSERT_TRUE(wait_for_load(child->native(), "/hashed.html"));
  ASSERT_TRUE(child->navigate("quorvel://localhost/inline.html"));
  // A refused navigation gives no event to wait on, so the loop turns for 500 ms before the URL is
  // checked.
  wait_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(child->url().value_or(""), "quorvel://localhost/hashed.html");
  EXPECT_EQ(asked.back(), "quorvel://localhost/inline.html");

  // A click on a target _blank link asks for a new window. That request should reach on_new_window
  // and add no GTK window.
  run_js(child->native(),
         "const a = document.createElement('a'); a.href = 'quorvel://localhost/index.html';"
         "a.target = '_blank'; document.body.append(a); a.click(); return 0;");
  EXPECT_TRUE(wait_until([&] { return !new_windows.empty(); }));
  EXPECT_EQ(g_list_length(gtk_application_get_windows(harness().shell->application())), 1u);
}

// Commands close service views from worker threads and may hold the last
// reference there; the native view must still die on the UI thread.
TEST_F(ChildWebViews, AViewClosedFromAWorkerIsReleasedOnTheUiThread) {
  struct Finalized {
    bool done = false;
    std::thread::id thread;
  } finalized;
  std::shared_ptr<WebView> child;
  {
    WebViewSpec spec;
    spec.label = "other";
    spec.url = "about:blank";
    auto added = launcher_window()->add_child(spec, {0, 85}, {400, 300});
    ASSERT_TRUE(added);
    child = *added;
  }
  // The native pointer is taken before child is moved to the worker, so the weak reference can
  // still be attached.
  auto* native = std::dynamic_pointer_cast<AppWebView>(child)->native();
  ASSERT_TRUE(wait_for_load(native, "about:blank"));
  // The weak-reference callback runs when the GObject is finalized and records the thread it ran
  // on.
  g_object_weak_ref(
      G_OBJECT(native),
      +[](gpointer data, GObject*) {
        auto* out = static_cast<Finalized*>(data);
        out->done = true;
        out->thread = std::this_thread::get_id();
      },
      &finalized);
  // The worker receives the test's shared_ptr, then closes the view and drops the pointer there.
  std::thread worker([view = std::move(child)]() mutable {
    EXPECT_TRUE(view->close());
    view.reset();
  });
  // This thread must keep turning the loop so that a release handed to the UI thread can run.
  EXPECT_TRUE(wait_until([&] { return finalized.done; }));
  worker.join();
  // Tests run on the UI thread, so finalizing on this thread's id means the native view died
  // there.
  EXPECT_EQ(finalized.thread, std::this_thread::get_id());
}

TEST_F(ChildWebViews, SubFramesGetNoPageApiAndTheirMessagesAreRefused) {
  auto window = launcher_window();
  WebViewSpec spec;
  spec.label = "other";
  spec.url = "about:blank";
  auto added = window->add_child(spec, {0, 85}, {400, 300});
  ASSERT_TRUE(added);
  auto child = std::dynamic_pointer_cast<AppWebView>(*added);
  ASSERT_TRUE(wait_for_load(child->native(), "about:blank"));
  const char* frame_script =
      "parent.frameApi = typeof window.__QUORVEL__;"
      "window.webkit.messageHandlers.quorvel.postMessage({command: 'feedback_note', args: {}})"
      ".then(() => { parent.frameCall = 'resolved'; }, (e) => { parent.frameCall = e instanceof Error ? e.message : e; "
      "});";
  // The script runs inside a srcdoc iframe and reports to its parent: whether the page API exists
  // in the frame, and how its raw message was answered.
  const std::string page = std::string("<iframe srcdoc=\"<script>") + frame_script + "</script>\"></iframe>";
  // The HTML loads under a local http base URI, so the frame's origin is not the app's own
  // protocol.
  webkit_web_view_load_html(child->native(), page.c_str(), "http://127.0.0.1:4173/");
  ASSERT_TRUE(wait_for_load(child->native(), "127.0.0.1:4173/"));
  // The frame's reply comes asynchronously; polling stops once frameCall is set.
  EXPECT_TRUE(
      wait_until([&] { return run_js(child->native(), "return window.frameCall !== undefined;")["value"] == true; }));
  EXPECT_EQ(run_js(child->native(), "return [typeof window.__QUORVEL__, window.frameApi, window.frameCall];"),
            json({{"value", {"object", "undefined", "Refused a page message without the page key"}}}));
}

TEST(LocalProtocol, BlocksInlineScriptsThePageDoesNotList) {
  auto window = launcher_window();
  WebViewSpec spec;
  spec.label = "other";
  spec.url = "quorvel://localhost/inline.html";
  auto added = window->add_child(spec, {0, 85}, {400, 300});
  ASSERT_TRUE(added);
  auto child = std::dynamic_pointer_cast<AppWebView>(*added);
  ASSERT_TRUE(wait_for_load(child->native(), "/inline.html"));
  // The page's inline script is not listed in its policy, so inlineRan is expected to stay unset.
  EXPECT_EQ(run_js(child->native(), "return window.inlineRan === true;"), json({{"value", false}}));
  EXPECT_NE(page_policy(child->native()).find("script-src 'self' 'sha256-"), std::string::npos);

  ASSERT_TRUE(child->navigate("quorvel://localhost/no-such-file.js"));
  ASSERT_TRUE(wait_for_load(child->native(), "/no-such-file.js"));
  auto* response = webkit_web_resource_get_response(webkit_web_view_get_main_resource(child->native()));
  // A missing file answers 404 with a plain-text body naming the path.
  EXPECT_EQ(webkit_uri_response_get_status_code(response), 404u);
  EXPECT_EQ(run_js(child->native(), "return document.body.innerText;"),
            json({{"value", "Not found: /no-such-file.js"}}));

  // Addresses that climb out of the root or double the slash name no file.
  struct Climb {
    const char* path;
    const char* loaded;  // as WebKit resolves it
    const char* body;
  };
  // loaded is the URI after WebKit resolves it: the encoded dot segments of the first case are
  // removed before the request, while encoded slashes stay in the path. body shows the decoded
  // path the protocol reports.
  const Climb climbs[] = {
      {"/%2e%2e/%2e%2e/etc/passwd", "quorvel://localhost/etc/passwd", "Not found: /etc/passwd"},
      {"/..%2f..%2fetc%2fpasswd", "quorvel://localhost/..%2f..%2fetc%2fpasswd", "Not found: /../../etc/passwd"},
      {"//index.html", "quorvel://localhost//index.html", "Not found: //index.html"},
      {"/%2e%2e%2findex.html", "quorvel://localhost/%2e%2e%2findex.html", "Not found: /../index.html"},
  };
  for (const auto& c : climbs) {
    ASSERT_TRUE(child->navigate(std::string("quorvel://localhost") + c.path));
    ASSERT_TRUE(wait_for_load(child->native(), c.loaded)) << c.path;
    response = webkit_web_resource_get_response(webkit_web_view_get_main_resource(child->native()));
    EXPECT_EQ(webkit_uri_response_get_status_code(response), 404u) << c.path;
    EXPECT_EQ(run_js(child->native(), "return document.body.innerText;"), json({{"value", c.body}})) << c.path;
  }
  ASSERT_TRUE(child->close());
}

// A view made for other content is refused the local files, whatever it is navigated to.
TEST(LocalProtocol, ServesOnlyViewsOpenedOnIt) {
  WebViewSpec spec;
  spec.label = "other";
  spec.url = "about:blank";
  auto added = launcher_window()->add_child(spec, {0, 85}, {400, 300});
  ASSERT_TRUE(added);
  auto child = std::dynamic_pointer_cast<AppWebView>(*added);
  ASSERT_TRUE(wait_for_load(child->native(), "about:blank"));
  // The view was opened on about:blank, so the local page is refused with 403 and its inline
  // script does not run.
  ASSERT_TRUE(child->navigate("quorvel://localhost/hashed.html"));
  ASSERT_TRUE(wait_for_load(child->native(), "/hashed.html"));
  auto* response = webkit_web_resource_get_response(webkit_web_view_get_main_resource(child->native()));
  EXPECT_EQ(webkit_uri_response_get_status_code(response), 403u);
  EXPECT_EQ(run_js(child->native(), "return window.inlineRan === true;"), json({{"value", false}}));
  ASSERT_TRUE(child->close());
}

TEST(Cookies, AreSharedReadAndDeletedForAUrl) {
  auto view = launcher_view();
  auto* manager = webkit_network_session_get_cookie_manager(harness().shell->network_session());
  // The cookie is Secure, HttpOnly and valid for 3600 s, so the read below can check all three.
  SoupCookie* cookie = soup_cookie_new("session", "abc", "app.quorvel.kr", "/", 3600);
  soup_cookie_set_secure(cookie, TRUE);
  soup_cookie_set_http_only(cookie, TRUE);
  bool added = false;
  // added flips to true only if the manager reports success; otherwise the wait below runs out.
  webkit_cookie_manager_add_cookie(
      manager, cookie, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        *static_cast<bool*>(data) =
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
      },
      &added);
  ASSERT_TRUE(wait_until([&] { return added; }));
  soup_cookie_free(cookie);

  // Read from a worker thread, as the runner's jobs do.
  auto read = std::async(std::launch::async, [&] { return view->cookies_for_url("https://app.quorvel.kr/studio"); });
  ASSERT_TRUE(wait_until([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto cookies = read.get();
  ASSERT_TRUE(cookies) << cookies.error();
  ASSERT_EQ(cookies->size(), 1u);
  const Cookie& found = cookies->front();
  EXPECT_EQ(found.name, "session");
  EXPECT_EQ(found.value, "abc");
  EXPECT_EQ(found.domain, "app.quorvel.kr");
  EXPECT_EQ(found.path, "/");
  EXPECT_EQ(found.secure, std::optional<bool>(true));
  EXPECT_EQ(found.http_only, std::optional<bool>(true));
  ASSERT_TRUE(found.expires);
  const auto now = static_cast<int64_t>(std::time(nullptr));
  // Local seconds minus the UTC offset gives epoch seconds, expected within 120 s of now plus
  // 3600.
  EXPECT_NEAR(static_cast<double>(found.expires->local_seconds - found.expires->utc_offset_seconds),
              static_cast<double>(now + 3600), 120.0);

  // A URL on the parent domain is expected to get no cookie.
  EXPECT_TRUE(view->cookies_for_url("https://quorvel.kr/")->empty());
  ASSERT_TRUE(view->delete_cookie(found));
  EXPECT_TRUE(view->cookies_for_url("https://app.quorvel.kr/studio")->empty());
}

TEST(WindowEvents, ResizingTheWindowReachesTheHandler) {
  auto window = launcher_window();
  const int before = harness().window_events;
  // Changing the default size resizes the window, which should reach the window event handler.
  gtk_window_set_default_size(window->native(), 1000, 700);
  EXPECT_TRUE(wait_until([&] { return harness().window_events > before; }));
  ASSERT_TRUE(wait_until([&] { return window->inner_size().value_or(PhysicalSize{}).width != 1280 * 1; }));
  // The size is put back so later tests still find the window at 1280 by 860.
  gtk_window_set_default_size(window->native(), 1280, 860);
  EXPECT_TRUE(wait_until([&] { return gtk_widget_get_width(GTK_WIDGET(window->native())) == 1280; }));
}

}  // namespace
}  // namespace quorvel::gtk::testing
