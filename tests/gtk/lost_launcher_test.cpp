// The launcher page loses its web process while the studio lies over it, with
// the stand-in bridge answering the sign-in that led there. The studio is the
// user's work: the launcher comes back as the bar above it, and never by way
// of a new sign-in, which would close it. When the launcher is lost again soon
// after, its message and the way back are in sight above the studio.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "config/origins.h"
#include "local_server.h"
#include "program_harness.h"
#include "shell_harness.h"
#include "web_processes.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kService(SERVICE_ORIGIN);

// The stand-in bridge's answers to the sign-in the page starts at load: its
// close-login, the session import, and the close-login as the studio opens.
json sign_in_script() {
  const json done = {{"do", "reply"}};
  const json identity = {{"do", "reply"},
                         {"result", {{"accountKey", "acct-1"}, {"workspaces", {{{"id", "ws-a"}, {"name", "A"}}}}}}};
  return {{"steps", {{done}, {identity}, {done}}}};
}

json page_value(WebKitWebView* view, const std::string& expression) {
  return run_js(view, "return " + expression + ";").value("value", json());
}

// Asked only between loads: a script sent to a document on its way out may never answer.
bool holds(WebKitWebView* view, const std::string& expression) {
  return wait_until([&] { return !webkit_web_view_is_loading(view) && page_value(view, expression) == true; });
}

void mark_page(WebKitWebView* view) {
  EXPECT_EQ(run_js(view, "window.shownBeforeLoss = true; return true;"), json({{"value", true}}));
}

// The launcher page loaded anew, at the bar above the studio, its start done
// (the answer to its first call is in).
bool launcher_back_over_studio(WebKitWebView* view) {
  return holds(view,
               "window.shownBeforeLoss === undefined && !document.getElementById('service-bar')?.hidden && "
               "document.querySelector('main').style.visibility === 'hidden' && "
               "document.getElementById('runner-state').textContent === '대기' && "
               "document.getElementById('version').textContent !== ''");
}

// Whether the middle of the element that `selector` names in the launcher's
// page is the launcher's to show, not covered by a view over it.
bool in_sight(const std::shared_ptr<AppWebView>& launcher, const std::string& selector) {
  const json box = page_value(launcher->native(), "(() => { const r = document.querySelector(" +
                                                      json(selector).dump() +
                                                      ").getBoundingClientRect();"
                                                      "return [r.left + r.width / 2, r.top + r.height / 2]; })()");
  if (!box.is_array() || box.size() != 2) return false;
  auto* launcher_widget = GTK_WIDGET(launcher->native());
  GtkWidget* picked = gtk_widget_pick(GTK_WIDGET(launcher_window()->container()), box[0].get<double>(),
                                      box[1].get<double>(), GTK_PICK_DEFAULT);
  return picked && (picked == launcher_widget || gtk_widget_is_ancestor(picked, launcher_widget));
}

TEST(LostLauncher, LeavesTheStudioAsItWasAndAfterASecondLossShowsTheWayBackAboveIt) {
  auto launcher = launcher_view();
  // Every loss of this test comes soon after the one before, however slow the machine.
  launcher->set_process_loss_window(1h);
  auto* page = launcher->native();
  LocalServer secure{LocalServer::Scheme::https};
  ServedHosts served(harness().shell->network_session(), secure, {kService.substr(kService.find("://") + 3)});
  secure.put("/sign-in", "text/html", "<!doctype html><body data-page=\"sign-in\"></body>");
  secure.put("/marketing", "text/html", "<!doctype html><body data-page=\"marketing\"></body>");
  secure.put("/projects/42/draft", "text/html", "<!doctype html><body data-page=\"draft\"></body>");
  ASSERT_TRUE(wait_for_load(page, "/index.html"));
  ASSERT_TRUE(holds(page, "document.getElementById('runner-status').textContent.startsWith('앱에서 로그인하면')"));
  sign_in_to_service();
  ASSERT_TRUE(holds(page, "document.getElementById('runner-state').textContent === '대기'"));
  auto studio = std::dynamic_pointer_cast<AppWebView>(harness().shell->get_webview("studio"));
  ASSERT_TRUE(studio);
  ASSERT_TRUE(holds(studio->native(), "document.body?.dataset.page === 'marketing'"));

  // The user works deep in the studio, with work not yet saved.
  const std::string deep = kService + "/projects/42/draft?tab=notes";
  run_js(studio->native(), "location.href = " + json(deep).dump() + "; return null;");
  ASSERT_TRUE(holds(studio->native(), "document.body?.dataset.page === 'draft'"));
  run_js(studio->native(), "window.unsaved = 'draft text'; return null;");
  const pid_t studio_process = web_process_of(studio->native());
  ASSERT_GT(studio_process, 0);

  std::vector<std::string> calls;
  harness().on_call = [&](const CommandCall& call) { calls.push_back(call.command); };
  const auto sign_ins = [&] { return std::count(secure.requests().begin(), secure.requests().end(), "/sign-in"); };
  const auto sign_ins_before = sign_ins();
  const auto studio_as_it_was = [&](const char* when) {
    if (harness().shell->get_webview("studio") != studio) {
      ADD_FAILURE() << when << ": the studio was closed";
      return;
    }
    EXPECT_EQ(studio->url().value_or(""), deep) << when;
    EXPECT_EQ(page_value(studio->native(), "window.unsaved ?? null"), "draft text") << when;
    EXPECT_EQ(web_process_of(studio->native()), studio_process) << when;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "runner_login"), 0) << when;
    EXPECT_EQ(sign_ins(), sign_ins_before) << when;
  };

  // The user had gone on to the Naver step for the studio's workspace: the page
  // kept that binding, and outlives its web process only there.
  run_js(page,
         "localStorage.setItem('quorvel.desktop.binding.v1', JSON.stringify({profileId: 'profile-1', "
         "workspaceId: 'ws-a', workspaceName: 'A', accountKey: 'acct-1', chromeProfileId: ''})); return null;");
  const auto at_the_naver_step = [&](const char* when) {
    EXPECT_TRUE(holds(page,
                      "!document.getElementById('naver-panel').hidden && "
                      "document.getElementById('service-panel').hidden && "
                      "document.getElementById('workspace').value === 'ws-a'"))
        << when;
  };

  mark_page(page);
  ASSERT_TRUE(kill_web_process_of(page));
  EXPECT_TRUE(launcher_back_over_studio(page));
  studio_as_it_was("after one loss");
  at_the_naver_step("after one loss");

  ASSERT_TRUE(kill_web_process_of(page));
  ASSERT_TRUE(wait_until([&] {
    return !webkit_web_view_is_loading(page) &&
           page_value(page, "document.getElementById('retry')?.textContent ?? null") == "다시 시도";
  }));
  for (const char* selector : {"h1", "#retry"}) EXPECT_TRUE(in_sight(launcher, selector)) << selector;
  studio_as_it_was("at the message");

  EXPECT_EQ(run_js(page, "document.getElementById('retry').click(); return true;"), json({{"value", true}}));
  EXPECT_TRUE(launcher_back_over_studio(page));
  studio_as_it_was("after the retry");
  at_the_naver_step("after the retry");
  harness().on_call = nullptr;
}

}  // namespace
}  // namespace quorvel::gtk::testing

using namespace quorvel;
using namespace quorvel::gtk::testing;

int main(int argc, char** argv) {
  return run_tests_with_bridge_script(argc, argv, sign_in_script(), "kr.quorvel.desktop.lostlaunchertest");
}
