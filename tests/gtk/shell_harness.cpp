/*
 * Helpers that let tests drive the shell's GTK loop from inside a running test. The Harness
 * singleton holds the shell and the counters that the shell's callbacks bump. wait_until turns the
 * default main context until a condition holds, and wait_for_load and run_js build on it to talk
 * to a web view. The waiting helpers expect to be called on the UI thread, since each one iterates
 * the default context.
 */
#include "shell_harness.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "config/embedded_assets.h"
#include "main/dispatch_command.h"
#include "platform/task_runtime.h"
#include "test_pages.h"

namespace quorvel::gtk::testing {

// Function-local static, built on first use, so main and every test share the same Harness.
Harness& harness() {
  static Harness instance;
  return instance;
}

// The condition is checked before the deadline, so it is tried at least once even with a zero
// limit. When an iteration dispatches nothing, a 2 ms sleep keeps the loop from spinning.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool wait_for_load(WebKitWebView* view, const std::string& url_suffix) {
  return wait_until([&] {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string(uri).ends_with(url_suffix) && !webkit_web_view_is_loading(view);
  });
}

nlohmann::json run_js(WebKitWebView* view, const std::string& body, std::chrono::milliseconds limit) {
  // The call may answer after the wait gave up (a page that hangs, then dies):
  // the callback owns a share of what it writes, never the caller's frame.
  struct Outcome {
    bool done = false;
    std::string json;
  };
  auto outcome = std::make_shared<Outcome>();
  // The body becomes the inside of an async arrow function, so it may await and return. The result
  // is boxed as {value: ...}, so a body that returns nothing comes back as {} with no value key.
  const std::string wrapped =
      "try { return JSON.stringify({value: await (async () => {" + body +
      "})()}); } catch (e) { return JSON.stringify({thrown: e instanceof Error ? e.message : e}); }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Adopts the heap copy of the shared_ptr passed as user data, so it is freed when the
        // callback ends.
        std::unique_ptr<std::shared_ptr<Outcome>> held(static_cast<std::shared_ptr<Outcome>*>(data));
        auto& out = *held;
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          out->json = text ? text : "null";
          g_free(text);
          g_object_unref(value);
        } else {
          out->json = nlohmann::json{{"error", take_error(error)}}.dump();
        }
        out->done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  if (!wait_until([&] { return outcome->done; }, limit)) return {{"error", "timed out"}};
  // Parsing without exceptions turns text that is not JSON into a discarded value instead of a
  // throw.
  auto parsed = nlohmann::json::parse(outcome->json, nullptr, false);
  if (parsed.is_discarded()) return {{"error", "not JSON: " + outcome->json}};
  return parsed;
}

// dynamic_pointer_cast yields null when the shell has no launcher window of this type; callers
// assert on it.
std::shared_ptr<AppWindow> launcher_window() {
  return std::dynamic_pointer_cast<AppWindow>(harness().shell->get_window("launcher"));
}

std::shared_ptr<AppWebView> launcher_view() {
  return std::dynamic_pointer_cast<AppWebView>(harness().shell->get_webview("launcher"));
}

}  // namespace quorvel::gtk::testing

namespace quorvel::gtk::testing {

// Test pages are served beside the real ones; their bytes live for the process.
AssetTable table_with_test_pages() {
  static std::vector<std::string> stored;
  AssetTable table = embedded_asset_table();
  for (const auto& page : test_pages()) {
    // Each page is Brotli-compressed at quality 5 in text mode into a buffer of the worst-case
    // size, then cut to the size the encoder reports.
    size_t size = BrotliEncoderMaxCompressedSize(page.html.size());
    std::string compressed(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.html.size(),
                          reinterpret_cast<const uint8_t*>(page.html.data()), &size,
                          reinterpret_cast<uint8_t*>(compressed.data()));
    compressed.resize(size);
    stored.push_back(std::move(compressed));
    const auto& bytes = stored.back();
    table.assets[page.key] = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // operator[] replaces any embedded asset under the same key, so a test page shadows it.
    table.page_script_hashes[page.key] = page.inline_hashes;
  }
  return table;
}

}  // namespace quorvel::gtk::testing
