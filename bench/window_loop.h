#pragma once

// The window's loop as a bench sees it: the program's own shell with its
// launcher page, a timer ticking every millisecond that notes the longest gap
// between its ticks, and page calls awaited by turning the loop (waiting for
// events, never polling).

#include <glib.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "main/run_event.h"
#include "private_dirs.h"
#include "program_harness.h"
#include "shell_harness.h"
#include "support/temp_dir.h"

namespace quorvel::bench {

class LoopTicks {
 public:
  using Clock = std::chrono::steady_clock;
  LoopTicks() : last_(Clock::now()), timer_(g_timeout_add(1, on_tick, this)) {}
  ~LoopTicks() { g_source_remove(timer_); }
  LoopTicks(const LoopTicks&) = delete;
  LoopTicks& operator=(const LoopTicks&) = delete;
  // The longest gap so far, in seconds, the one still open included.
  double longest() {
    on_tick(this);
    return longest_;
  }

 private:
  static gboolean on_tick(gpointer data) {
    auto& ticks = *static_cast<LoopTicks*>(data);
    const auto now = Clock::now();
    ticks.longest_ = std::max(ticks.longest_, std::chrono::duration<double>(now - ticks.last_).count());
    ticks.last_ = now;
    return G_SOURCE_CONTINUE;
  }
  Clock::time_point last_;
  double longest_ = 0;
  guint timer_;
};

// Runs `body` as an async function in the page and turns the loop until it
// ends; its value as text, or the engine's error.
inline std::string await_page(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          out->text = text ? text : "?";
          g_free(text);
          g_object_unref(value);
        } else {
          out->text = error ? error->message : "?";
          g_clear_error(&error);
        }
        out->done = true;
      },
      &outcome);
  while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  return outcome.text;
}

// Opens the program's window without a bridge, runs `prepare` in its
// launcher page, then `body` with the page's view; the process's status.
inline int in_launcher_page(const std::string& application_id, const char* prepare,
                            const std::function<void(WebKitWebView*)>& body) {
  using namespace quorvel::gtk::testing;
  // The engine writes into the data folder after the bench has removed it.
  run_in_private_dirs();
  quorvel::testing::TempDir dir;
  use_private_home(dir.path());
  auto shell = build_program_shell(dir.path(), application_id, std::make_shared<TaskRuntime>(),
                                   /*with_runner=*/false);
  if (!shell) return 1;
  harness().shell = shell;
  int status = 1;
  shell->run([&](App& app, gtk::ShellEvent event) {
    on_shell_event(app, event);
    if (event != gtk::ShellEvent::ready) return;
    keep_off_the_network(*shell);
    auto view = launcher_view();
    if (!view || !wait_for_load(view->native(), "/index.html") ||
        run_js(view->native(), prepare) != nlohmann::json({{"value", true}})) {
      std::fputs("the launcher page did not load\n", stderr);
    } else {
      body(view->native());
      status = 0;
    }
    shell->quit();
  });
  harness().shell.reset();
  return status;
}

}  // namespace quorvel::bench
