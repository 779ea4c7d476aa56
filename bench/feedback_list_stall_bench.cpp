// The longest stall of the UI loop while a "list" of 200 notes of 1 MB runs:
// a GLib main loop ticks every millisecond and records the largest gap
// between ticks while the call goes through the real dispatcher and task
// runtime. The other side is the same loop left idle for as long.

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "main/dispatch_command.h"
#include "note_folder.h"
#include "platform/task_runtime.h"
#include "side_by_side.h"
#include "support/fake_shell.h"

namespace {

using namespace quorvel;
using namespace quorvel::bench;
using Clock = std::chrono::steady_clock;

struct Ticks {
  GMainLoop* loop = nullptr;
  Clock::time_point last;
  double longest = 0;
  std::function<bool()> done;
};

gboolean on_tick(gpointer data) {
  auto& ticks = *static_cast<Ticks*>(data);
  const auto now = Clock::now();
  ticks.longest = std::max(ticks.longest, std::chrono::duration<double>(now - ticks.last).count());
  ticks.last = now;
  if (ticks.done()) {
    g_main_loop_quit(ticks.loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Runs the loop until `done`, after `start` was called from inside it; the
// longest gap between two ticks, in seconds.
double longest_gap(const std::function<void()>& start, std::function<bool()> done) {
  Ticks ticks;
  ticks.loop = g_main_loop_new(nullptr, FALSE);
  ticks.done = std::move(done);
  ticks.last = Clock::now();
  g_timeout_add(1, on_tick, &ticks);
  // Dispatched from within the loop, as the shell does with a page call.
  auto begin = std::make_unique<std::function<void()>>(start);
  g_idle_add_once([](gpointer f) { (*static_cast<std::function<void()>*>(f))(); }, begin.get());
  g_main_loop_run(ticks.loop);
  g_main_loop_unref(ticks.loop);
  return ticks.longest;
}

}  // namespace

int main() {
  const auto root = make_note_folder("stall", 200, 1'000'000);
  auto app = testing::FakeApp::create();
  app->set_data_dir(root);
  app->manage(std::make_shared<TaskRuntime>());
  auto launcher = app->add_webview("launcher", "launcher", "quorvel://localhost/index.html");

  double last_list_seconds = 1.0;
  const auto c = take_turns(
      7,
      [&] {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        const auto begin = Clock::now();
        const double gap = longest_gap(
            [&] {
              Reply reply([answered](CommandAnswer answer) {
                if (!answer) std::fprintf(stderr, "list failed: %s\n", answer.error().c_str());
                answered->store(true);
              });
              dispatch_command(CommandCall{"feedback_note", launcher, app, Json{{"operation", "list"}}, reply});
            },
            [answered] { return answered->load(); });
        last_list_seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        return gap;
      },
      [&] {
        const auto until = Clock::now() + std::chrono::duration<double>(last_list_seconds);
        return longest_gap([] {}, [until] { return Clock::now() >= until; });
      });
  print_comparison("longest UI-loop stall during list, 200 notes x 1 MB (goal <= 50 ms)", "during list",
                   "idle loop, same duration", c);
  std::printf("  (one list took %.0f ms)\n", last_list_seconds * 1e3);
  std::filesystem::remove_all(root);
  return 0;
}
