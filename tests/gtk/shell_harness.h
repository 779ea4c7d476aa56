#pragma once

// Drives the real GTK shell inside the test process: one shell for the whole
// binary, tests run from its ready event while its loop turns beneath them.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "config/asset_table.h"
#include "platform/gtk/shell_app.h"

namespace quorvel::gtk::testing {

struct Harness {
  std::shared_ptr<ShellApp> shell;
  std::atomic<int> second_starts{0};
  std::atomic<int> window_events{0};
  std::atomic<int> handled_calls{0};  // calls that reached the command handler
  // Sees each call that reaches the command handler; set and read on the UI thread.
  std::function<void(const CommandCall&)> on_call;
};
Harness& harness();

// Turns the UI loop until `done` holds or the time runs out.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));
bool wait_for_load(WebKitWebView* view, const std::string& url_suffix);

// Runs `body` as an async JavaScript function in the page and returns its
// value as JSON; a thrown value comes back as {"thrown": <message>}, one
// that does not answer within `limit` as {"error": "timed out"}.
nlohmann::json run_js(WebKitWebView* view, const std::string& body,
                      std::chrono::milliseconds limit = std::chrono::seconds(15));

std::shared_ptr<AppWebView> launcher_view();

// The embedded assets plus the test pages of test_pages.h.
AssetTable table_with_test_pages();
std::shared_ptr<AppWindow> launcher_window();

}  // namespace quorvel::gtk::testing
