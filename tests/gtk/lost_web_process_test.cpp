// A view whose web process dies shows its page again, as a browser does: the
// launcher its own page, which starts over; a service view the address it
// showed last, moved on by the page itself or not. When the page loses its new process as well soon after, a
// plain message offers to try again instead of reloading in a loop. The
// program goes on answering its pages throughout.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "config/origins.h"
#include "local_server.h"
#include "main/service_views.h"
#include "program_harness.h"
#include "shell_harness.h"
#include "web_processes.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kService(SERVICE_ORIGIN);

json page_value(WebKitWebView* view, const std::string& expression) {
  return run_js(view, "return " + expression + ";").value("value", json());
}

bool shows_message_with_retry(WebKitWebView* view) {
  return wait_until([&] {
    return !webkit_web_view_is_loading(view) &&
           page_value(view, "document.getElementById('retry')?.textContent ?? null") == "다시 시도";
  });
}

void click_retry(WebKitWebView* view) {
  EXPECT_EQ(run_js(view, "document.getElementById('retry').click(); return true;"), json({{"value", true}}));
}

json invoke_from_launcher(const std::string& command) {
  return run_js(launcher_view()->native(), "return await window.__QUORVEL__.invoke(" + json(command).dump() + ", {});");
}

// Marks the page that `view` shows now, so that a page loaded anew is told apart.
void mark_page(WebKitWebView* view) {
  EXPECT_EQ(run_js(view, "window.shownBeforeLoss = true; return true;"), json({{"value", true}}));
}

bool loaded_anew(WebKitWebView* view) {
  return !webkit_web_view_is_loading(view) && page_value(view, "window.shownBeforeLoss === undefined") == true;
}

// The launcher page as it starts here: its own sign-in fails at once (there
// are no runner files) and it offers the sign-in again.
bool launcher_started_over(WebKitWebView* view) {
  return wait_until([&] {
    return loaded_anew(view) && page_value(view, "document.getElementById('login-runner')?.hidden === false") == true;
  });
}

TEST(LostWebProcess, TheLauncherStartsOverAndAfterASecondLossOffersToTryAgain) {
  auto view = launcher_view();
  // Every loss of this test comes soon after the one before, however slow the machine.
  view->set_process_loss_window(1h);
  ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
  ASSERT_TRUE(launcher_started_over(view->native()));
  const std::string home = view->url().value_or("");

  // The page's process dies while it waits for a call; the call is answered all the same,
  // and the page that comes back is answered too.
  mark_page(view->native());
  const pid_t first = web_process_of(view->native());
  ASSERT_GT(first, 0);
  bool killed = false;
  harness().on_call = [&](const CommandCall& call) {
    if (call.command != "runner_info" || killed) return;
    killed = ::kill(first, SIGKILL) == 0;
  };
  run_js(view->native(), "window.__QUORVEL__.invoke('runner_info', {}); return null;");
  ASSERT_TRUE(wait_until([&] { return killed; }));
  harness().on_call = nullptr;
  ASSERT_TRUE(launcher_started_over(view->native()));
  EXPECT_EQ(view->url().value_or(""), home);
  EXPECT_EQ(invoke_from_launcher("app_info")["value"].value("platform", ""), "linux");

  // Lost again: the message stays, under the page's address, until asked.
  ASSERT_TRUE(kill_web_process_of(view->native()));
  ASSERT_TRUE(shows_message_with_retry(view->native()));
  EXPECT_EQ(view->url().value_or(""), home);
  click_retry(view->native());
  ASSERT_TRUE(launcher_started_over(view->native()));
  EXPECT_EQ(view->url().value_or(""), home);
  EXPECT_EQ(invoke_from_launcher("app_info")["value"].value("platform", ""), "linux");
  view->set_process_loss_window(ProcessLosses::kTooSoon);
}

TEST(LostWebProcess, TheStudioShowsTheAddressItShowedLastAgainAndAfterASecondLossOffersToTryAgain) {
  ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
  LocalServer secure{LocalServer::Scheme::https};
  ServedHosts served(harness().shell->network_session(), secure, {kService.substr(kService.find("://") + 3)});
  const std::string route = "/marketing/spa/route";
  secure.put("/marketing", "text/html", "<!doctype html><body data-page=\"marketing\"></body>");
  secure.put(route, "text/html", "<!doctype html><body data-page=\"route\"></body>");
  ASSERT_TRUE(open_studio_view(*harness().shell, false, std::nullopt));
  auto studio = std::dynamic_pointer_cast<AppWebView>(harness().shell->get_webview("studio"));
  ASSERT_TRUE(studio);
  studio->set_process_loss_window(1h);
  auto* native = studio->native();
  const auto shows = [&](const char* page) {
    return wait_until([&] {
      return loaded_anew(native) && page_value(native, "document.body?.dataset.page") == page;
    });
  };
  const auto served_route = [&] { return std::count(secure.requests().begin(), secure.requests().end(), route); };
  ASSERT_TRUE(shows("marketing"));
  // The page moved on since the view was made, the last step by itself in the
  // same document (the service never saw that address): that is the address
  // it comes back to, fragment and all.
  mark_page(native);
  run_js(native, "location.href = " + json(kService + "/marketing?v=push").dump() + "; return null;");
  ASSERT_TRUE(shows("marketing"));
  ASSERT_EQ(studio->url().value_or(""), kService + "/marketing?v=push");
  const std::string pushed = kService + route + "?v=push&page=7#notes";
  run_js(native, "history.pushState({}, '', " + json(pushed).dump() + "); return null;");
  ASSERT_EQ(studio->url().value_or(""), pushed);
  ASSERT_EQ(served_route(), 0);
  mark_page(native);

  ASSERT_TRUE(kill_web_process_of(native));
  ASSERT_TRUE(shows("route"));
  EXPECT_EQ(page_value(native, "location.href"), pushed);
  EXPECT_EQ(studio->url().value_or(""), pushed);
  EXPECT_EQ(served_route(), 1);

  mark_page(native);
  ASSERT_TRUE(kill_web_process_of(native));
  ASSERT_TRUE(shows_message_with_retry(native));
  EXPECT_EQ(studio->url().value_or(""), pushed);
  EXPECT_EQ(page_value(native, "document.getElementById('retry').href"), pushed);
  EXPECT_EQ(served_route(), 1);
  click_retry(native);
  ASSERT_TRUE(shows("route"));
  EXPECT_EQ(page_value(native, "location.href"), pushed);
  EXPECT_EQ(served_route(), 2);

  // Losses far apart each bring the page back; none shows the message.
  studio->set_process_loss_window(0s);
  for (int loss = 0; loss < 2; ++loss) {
    mark_page(native);
    ASSERT_TRUE(kill_web_process_of(native));
    ASSERT_TRUE(shows("route")) << "loss " << loss;
  }
  EXPECT_EQ(served_route(), 4);

  // The program still answers its pages.
  EXPECT_EQ(invoke_from_launcher("app_info")["value"].value("platform", ""), "linux");
  (void)close_service_views(*harness().shell);
}

}  // namespace
}  // namespace quorvel::gtk::testing
