/*
 * Provides the pieces that window-test programs share: building the program's shell with a
 * dispatch handler the harness can watch, running every gtest from the shell's ready event,
 * redirecting HOME and XDG folders, and a fake https handler that records opened addresses. The
 * shared state is `harness()` (shell, call count, call hook) and the recorder path in
 * `browser_record()`. `run_tests_with_bridge_script` fixes the order: private folders, gtest
 * setup, private home, bridge script, shell build, then running the tests. Readers of the bridge's
 * `received` and `starts` files and of the recorder file return empty lists while those files do
 * not exist.
 */
#include "program_harness.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/embedded_assets.h"
#include "config/origins.h"
#include "main/dispatch_command.h"
#include "main/program_shell.h"
#include "main/run_event.h"
#include "private_dirs.h"
#include "shell_harness.h"
#include "support/temp_dir.h"
#include "support/runner_fixture.h"

namespace quorvel::gtk::testing {
namespace fs = std::filesystem;

namespace {
// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent folders first, then replaces any existing content.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A function-local static, so the path set by `install_recording_browser` is the one
// `opened_in_browser` reads; it stays empty until that call.
fs::path& browser_record() {
  static fs::path record;
  return record;
}
}  // namespace

void install_recording_browser(const fs::path& dir) {
  browser_record() = dir / "opened";
  const fs::path script = dir / "record-address";
  // The script appends its first argument, one per line, to the record file.
  write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browser_record().string() + "'\n");
  // Owner read, write and execute, so the desktop entry's Exec line can run the script.
  fs::permissions(script, fs::perms::owner_all);
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The desktop entry and mimeapps.list must go where the current environment points, so unset
  // variables are an error rather than a fallback.
  if (!data || !config) throw std::runtime_error("the XDG directories are not set");
  write_text(fs::path(data) / "applications" / "quorvel-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                 " %u\nMimeType=x-scheme-handler/https;\n");
  write_text(fs::path(config) / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=quorvel-test-browser.desktop\n");
}

std::vector<std::string> opened_in_browser() {
  std::vector<std::string> lines;
  std::istringstream in(read_text(browser_record()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each call increments a static counter, so every fence address differs and a fence recorded by an
// earlier call cannot end this call's wait.
std::vector<std::string> opened_in_browser_after_fence(AppWebView& view) {
  static int fences = 0;
  const std::string fence = "https://fence.example/" + std::to_string(++fences);
  // Stands for a click of the user's, whose hand-off always goes.
  view.user_acted();
  // Dumping the address as JSON gives a quoted, escaped JavaScript string literal.
  run_js(view.native(), "location.href = " + nlohmann::json(fence).dump() + "; return null;");
  const auto fenced = [&] {
    const auto opened = opened_in_browser();
    return std::find(opened.begin(), opened.end(), fence) != opened.end();
  };
  // On timeout the failure is recorded, but the addresses seen so far are still returned.
  if (!wait_until(fenced, std::chrono::seconds(15))) ADD_FAILURE() << "the recorder never got " << fence;
  auto opened = opened_in_browser();
  // Only this call's fence is removed; earlier fences, if any, stay in the list.
  std::erase(opened, fence);
  return opened;
}

std::shared_ptr<ShellApp> build_program_shell(const fs::path& root, const std::string& application_id,
                                              std::shared_ptr<TaskRuntime> runtime, bool with_runner) {
  if (with_runner) {
    quorvel::testing::lay_resource_dir(root / "res");
  } else {
    fs::create_directories(root / "res");
  }
  auto builder = program_shell_builder(std::move(runtime));
  // The program's own dispatch, with the harness watching what reaches it.
  builder.invoke_handler([](CommandCall call) {
    ++harness().handled_calls;
    if (harness().on_call) harness().on_call(call);
    return dispatch_command(std::move(call)) == Dispatch::handled;
  });
  auto built = build_shell_for_context(builder, build_app_context(embedded_asset_table()),
                                       {application_id, root / "data", root / "res"});
  // A failed build yields nullptr, which `run_all_tests_in` turns into exit code 1.
  if (!built) return nullptr;
  return std::dynamic_pointer_cast<ShellApp>(*built);
}

void use_private_home(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "home");
  setenv("HOME", (root / "home").c_str(), 1);
  // Each XDG folder becomes <root>/xdg/<NAME>, replacing whatever the environment held before.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const auto place = root / "xdg" / name;
    std::filesystem::create_directories(place);
    setenv(name, place.c_str(), 1);
  }
}

int run_all_tests_in(std::shared_ptr<ShellApp> shell) {
  if (!shell) {
    std::fprintf(stderr, "shell build failed\n");
    return 1;
  }
  // Tests reach the shell through `harness().shell` while `run` is active; it is reset once `run`
  // returns.
  harness().shell = shell;
  // Stays 1 if the ready event never arrives.
  int result = 1;
  shell->run([&](App& app, gtk::ShellEvent event) {
    on_shell_event(app, event);
    // Other events are only forwarded; the proxy and the tests start on the ready event.
    if (event != gtk::ShellEvent::ready) return;
    keep_off_the_network(*shell);
    result = RUN_ALL_TESTS();
    shell->quit();
  });
  harness().shell.reset();
  return result;
}

void keep_off_the_network(ShellApp& shell) {
  // Every request goes through a proxy on port 9 of the loopback address.
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
  webkit_network_session_set_proxy_settings(shell.network_session(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

std::vector<std::string> bridge_lines(const fs::path& root) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(root / "data" / "runner" / "received"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<nlohmann::json> bridge_starts(const fs::path& root) {
  std::vector<nlohmann::json> starts;
  std::istringstream in(read_text(root / "data" / "runner" / "starts"));
  // Parsing with exceptions off turns a malformed line into a discarded JSON value instead of
  // throwing.
  for (std::string line; std::getline(in, line);) starts.push_back(nlohmann::json::parse(line, nullptr, false));
  return starts;
}

std::vector<double> bounds_in(GtkWidget* widget, GtkWidget* container) {
  graphene_rect_t bounds{};
  // An empty vector when GTK cannot compute the bounds.
  if (!gtk_widget_compute_bounds(widget, container, &bounds)) return {};
  return {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}

void sign_in_to_service(int max_age) {
  const std::string origin(SERVICE_ORIGIN);
  const std::string host = origin.substr(origin.find("://") + 3);
  SoupCookie* cookie = soup_cookie_new("__Host-quorvel", "token-1", host.c_str(), "/", max_age);
  soup_cookie_set_secure(cookie, TRUE);
  soup_cookie_set_http_only(cookie, TRUE);
  bool added = false;
  // The callback stores the success flag in `added`, which `wait_until` polls below.
  webkit_cookie_manager_add_cookie(
      webkit_network_session_get_cookie_manager(harness().shell->network_session()), cookie, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        *static_cast<bool*>(data) =
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
      },
      &added);
  soup_cookie_free(cookie);
  ASSERT_TRUE(wait_until([&] { return added; }));
}

int run_tests_with_bridge_script(int argc, char** argv, const nlohmann::json& script,
                                 const std::string& application_id, std::filesystem::path* root) {
  // Returns only in the child; the waiting parent exits with the child's status, so gtest is
  // initialised in the child alone.
  run_in_private_dirs();
  ::testing::InitGoogleTest(&argc, argv);
  quorvel::testing::TempDir dir;
  if (root) *root = dir.path();
  // Runs after `run_in_private_dirs`, so its XDG and HOME folders under the temporary root take
  // precedence.
  use_private_home(dir.path());
  std::filesystem::create_directories(dir.path() / "data" / "runner");
  // Written before the shell is built, so the bridge finds the script at the page's first request.
  std::ofstream(dir.path() / "data" / "runner" / "script.json") << script.dump();
  auto shell = build_program_shell(dir.path(), application_id, std::make_shared<TaskRuntime>());
  return run_all_tests_in(std::move(shell));
}

}  // namespace quorvel::gtk::testing
