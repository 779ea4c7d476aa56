// A view whose web process dies shows its page again, as a browser does: the
// launcher its own page, which starts over; a service view the address it
// showed last. When the page loses its new process as well soon after, a
// plain message offers to try again instead of reloading in a loop. The
// program goes on answering its pages throughout.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "config/origins.h"
#include "local_server.h"
#include "main/service_views.h"
#include "program_harness.h"
#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kService(SERVICE_ORIGIN);

struct ProcessEntry {
  pid_t parent = 0;
  std::string name;
  long rss_kib = 0;
};

std::map<pid_t, ProcessEntry> processes() {
  std::map<pid_t, ProcessEntry> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    ProcessEntry process;
    for (std::string line; std::getline(status, line);) {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "Name:") fields >> process.name;
      if (key == "PPid:") fields >> process.parent;
      if (key == "VmRSS:") fields >> process.rss_kib;
    }
    found[std::stoi(name)] = process;
  }
  return found;
}

// The engine's web processes started for this test process, at any depth (a
// sandbox may stand between), with their resident memory.
std::map<pid_t, long> web_processes() {
  const auto all = processes();
  std::map<pid_t, long> found;
  for (const auto& [pid, process] : all) {
    if (process.name.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t up = process.parent; up > 1 && all.contains(up); up = all.at(up).parent) {
      if (up == ::getpid()) {
        found[pid] = process.rss_kib;
        break;
      }
    }
  }
  return found;
}

// The web process showing `view`'s page: the one that grows when the page
// takes a large piece of memory.
pid_t web_process_of(WebKitWebView* view) {
  const auto before = web_processes();
  EXPECT_EQ(run_js(view, "window.ballast = new Uint8Array(160 << 20).fill(1); return window.ballast.length > 0;"),
            json({{"value", true}}));
  pid_t grown = 0;
  for (const auto& [pid, rss] : web_processes()) {
    const auto was = before.find(pid);
    if (was != before.end() && rss - was->second > (128 << 10)) grown = pid;
  }
  return grown;
}

// Kills the view's web process as the system's OOM killer would.
void kill_web_process_of(WebKitWebView* view) {
  const pid_t pid = web_process_of(view);
  ASSERT_GT(pid, 0) << "no web process grew with the page's memory";
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
}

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

// The launcher page as it starts here: its own sign-in fails at once (there
// are no runner files) and it offers the sign-in again.
bool launcher_started_over(WebKitWebView* view) {
  return wait_until([&] {
    return !webkit_web_view_is_loading(view) && page_value(view, "window.ballast === undefined") == true &&
           page_value(view, "document.getElementById('login-runner')?.hidden === false") == true;
  });
}

TEST(LostWebProcess, TheLauncherStartsOverAndAfterASecondLossOffersToTryAgain) {
  auto view = launcher_view();
  ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
  ASSERT_TRUE(launcher_started_over(view->native()));
  const std::string home = view->url().value_or("");

  // The page's process dies while it waits for a call; the call is answered all the same,
  // and the page that comes back is answered too.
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

  // Lost again a moment later: the message stays, under the page's address, until asked.
  kill_web_process_of(view->native());
  ASSERT_TRUE(shows_message_with_retry(view->native()));
  EXPECT_EQ(view->url().value_or(""), home);
  click_retry(view->native());
  ASSERT_TRUE(launcher_started_over(view->native()));
  EXPECT_EQ(view->url().value_or(""), home);
  EXPECT_EQ(invoke_from_launcher("app_info")["value"].value("platform", ""), "linux");
}

TEST(LostWebProcess, TheStudioShowsItsLastAddressAgainAndAfterASecondLossOffersToTryAgain) {
  ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
  LocalServer secure{LocalServer::Scheme::https};
  ServedHosts served(harness().shell->network_session(), secure, {kService.substr(kService.find("://") + 3)});
  secure.put("/marketing", "text/html", "<!doctype html><body data-page=\"marketing\"></body>");
  secure.put("/later", "text/html", "<!doctype html><body data-page=\"later\"></body>");
  ASSERT_TRUE(open_studio_view(*harness().shell, false, std::nullopt));
  auto studio = std::dynamic_pointer_cast<AppWebView>(harness().shell->get_webview("studio"));
  ASSERT_TRUE(studio);
  const auto shows = [&](const char* page) {
    return wait_until([&] {
      return !webkit_web_view_is_loading(studio->native()) &&
             page_value(studio->native(), "window.ballast === undefined && document.body?.dataset.page") == page;
    });
  };
  ASSERT_TRUE(shows("marketing"));
  // The page moved on since the view was made: that is the address it comes back to.
  const std::string later = kService + "/later?tab=1&copy=2";
  run_js(studio->native(), "location.href = " + json(later).dump() + "; return null;");
  ASSERT_TRUE(shows("later"));
  ASSERT_EQ(studio->url().value_or(""), later);

  kill_web_process_of(studio->native());
  ASSERT_TRUE(shows("later"));
  EXPECT_EQ(studio->url().value_or(""), later);
  EXPECT_EQ(std::count(secure.requests().begin(), secure.requests().end(), "/later"), 2);

  kill_web_process_of(studio->native());
  ASSERT_TRUE(shows_message_with_retry(studio->native()));
  EXPECT_EQ(studio->url().value_or(""), later);
  EXPECT_EQ(std::count(secure.requests().begin(), secure.requests().end(), "/later"), 2);
  click_retry(studio->native());
  ASSERT_TRUE(shows("later"));
  EXPECT_EQ(studio->url().value_or(""), later);

  // The program still answers its pages.
  EXPECT_EQ(invoke_from_launcher("app_info")["value"].value("platform", ""), "linux");
  (void)close_service_views(*harness().shell);
}

}  // namespace
}  // namespace quorvel::gtk::testing
