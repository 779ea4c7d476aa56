// The longest stall of the window's UI loop while ten note saves sent from the
// launcher page are handled, each with five 2.7 MB attachments, against ten
// plain saves: the program's own shell, a timer ticking every millisecond on
// its loop, the page sending the saves at once and waiting for every answer.
// After each round of large saves the loop is left idle as long, and during
// every round a thread of the bench that only sleeps a millisecond at a time
// notes its own longest gap: the stalls the machine makes by itself, which no
// message handling causes.
//   bench_note_message_stall [rounds]
// Needs a display and a session bus (run under dbus-run-session and xvfb-run).

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "main/run_event.h"
#include "private_dirs.h"
#include "program_harness.h"
#include "shell_harness.h"
#include "side_by_side.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvel;
using namespace quorvel::gtk::testing;
using Clock = std::chrono::steady_clock;

// Ten notes per round, ids unique across rounds, each attachment a string of
// its own (one shared string would cross to the program once).
constexpr const char* kPrepare = R"JS(
  const letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const body = 'Q'.repeat(2700000 - 4);
  window.benchNotes = (round, images) => Array.from({ length: 10 }, (_, i) => ({
    id: (round * 16 + i).toString(16).padStart(8, '0') + (images ? '-1111' : '-0000') + '-4000-8000-000000000000',
    title: '제목', description: '벤치 메모 ' + i, page: '/studio', workspace: '',
    attachments: images ? Array.from({ length: 5 }, (_, k) =>
      ({ name: 'shot-' + k + '.png',
         data: 'data:image/png;base64,' + body + letters[round % 64] + letters[i] + letters[k] + '=' })) : [],
  }));
  window.benchRun = async (round, images) => {
    const notes = window.benchNotes(round, images);
    const answers = await Promise.all(notes.map((note) =>
      window.__QUORVEL__.invoke('feedback_note', { operation: 'save', note }).then(() => 'ok', (e) => String(e))));
    return answers.filter((a) => a !== 'ok');
  };
  return true;
)JS";

struct Ticks {
  Clock::time_point last;
  double longest = 0;
};

gboolean on_tick(gpointer data) {
  auto& ticks = *static_cast<Ticks*>(data);
  const auto now = Clock::now();
  ticks.longest = std::max(ticks.longest, std::chrono::duration<double>(now - ticks.last).count());
  ticks.last = now;
  return G_SOURCE_CONTINUE;
}

// A thread apart from the window's, sleeping a millisecond at a time: when it
// wakes late, the machine held it (other processes, the scheduler, the host of
// a virtual machine), whatever the window was doing.
class MachineStalls {
 public:
  MachineStalls()
      : thread_([this] {
          auto last = Clock::now();
          while (!done_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = Clock::now();
            const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
            if (measuring_.load() && gap > longest_.load()) longest_.store(gap);
            last = now;
          }
        }) {}
  ~MachineStalls() {
    done_.store(true);
    thread_.join();
  }
  void start() {
    longest_.store(0);
    measuring_.store(true);
  }
  // The longest gap since start(), in seconds.
  double stop() {
    measuring_.store(false);
    return double(longest_.load()) * 1e-9;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> measuring_{false};
  std::atomic<long long> longest_{0};
  std::thread thread_;
};

// Turns the loop with nothing to do for `span`: the longest gap the machine
// itself makes meanwhile (other processes, the scheduler), which no message
// handling can go below.
double longest_idle_gap(Clock::duration span) {
  Ticks ticks;
  ticks.last = Clock::now();
  const guint timer = g_timeout_add(1, on_tick, &ticks);
  const auto end = ticks.last + span;
  while (Clock::now() < end) g_main_context_iteration(nullptr, TRUE);
  on_tick(&ticks);
  g_source_remove(timer);
  return ticks.longest;
}

// Starts one round in the page and turns the loop (waiting for events, never
// polling) until the page has every answer; the longest gap between ticks.
// `took` is how long the round lasted.
double longest_gap_during(WebKitWebView* view, int round, bool images, Clock::duration* took = nullptr) {
  struct Outcome {
    bool done = false;
    std::string failures;
  } outcome;
  const std::string call = "return JSON.stringify(await window.benchRun(" + std::to_string(round) + ", " +
                           (images ? "true" : "false") + "));";
  Ticks ticks;
  ticks.last = Clock::now();
  const auto started = ticks.last;
  const guint timer = g_timeout_add(1, on_tick, &ticks);
  webkit_web_view_call_async_javascript_function(
      view, call.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          out->failures = text ? text : "?";
          g_free(text);
          g_object_unref(value);
        } else {
          out->failures = error ? error->message : "?";
          g_clear_error(&error);
        }
        out->done = true;
      },
      &outcome);
  while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  on_tick(&ticks);
  g_source_remove(timer);
  if (took) *took = Clock::now() - started;
  if (outcome.failures != "[]") std::fprintf(stderr, "round %d: %s\n", round, outcome.failures.c_str());
  return ticks.longest;
}

}  // namespace

int main(int argc, char** argv) {
  // The engine writes into the data folder after the bench has removed it.
  run_in_private_dirs();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  quorvel::testing::TempDir dir;
  use_private_home(dir.path());
  auto shell = build_program_shell(dir.path(), "kr.quorvel.desktop.notestall", std::make_shared<TaskRuntime>(),
                                   /*with_runner=*/false);
  if (!shell) return 1;
  harness().shell = shell;
  int status = 1;
  shell->run([&](App& app, ShellEvent event) {
    on_shell_event(app, event);
    if (event != ShellEvent::ready) return;
    keep_off_the_network(*shell);
    auto view = launcher_view();
    if (!view || !wait_for_load(view->native(), "/index.html") ||
        run_js(view->native(), kPrepare) != nlohmann::json({{"value", true}})) {
      std::fputs("the launcher page did not load\n", stderr);
      shell->quit();
      return;
    }
    int round = 0;
    std::vector<double> idle, spans, held_large, held_idle, held_plain, over_held;
    MachineStalls machine;
    const auto c = bench::take_turns(
        size_t(rounds),
        [&] {
          Clock::duration took{};
          machine.start();
          const double gap = longest_gap_during(view->native(), ++round, true, &took);
          held_large.push_back(machine.stop());
          over_held.push_back(gap / held_large.back());
          spans.push_back(std::chrono::duration<double>(took).count());
          machine.start();
          idle.push_back(longest_idle_gap(took));
          held_idle.push_back(machine.stop());
          return gap;
        },
        [&] {
          machine.start();
          const double gap = longest_gap_during(view->native(), ++round, false);
          held_plain.push_back(machine.stop());
          return gap;
        });
    bench::print_comparison("longest UI-loop gap while ten note saves are handled (goal: ratio <= 3)",
                            "10 saves x 5 x 2.7 MB", "10 plain saves", c);
    // The large saves take seconds, the plain ones milliseconds: the longer a
    // round, the more of the machine's own stalls it sees.
    bench::print_line("large round's duration", "s", 1, bench::summarize(spans));
    bench::print_line("idle loop as long, gap", "ms", 1e3, bench::summarize(idle));
    bench::print_line("machine's stall, idle", "ms", 1e3, bench::summarize(held_idle));
    bench::print_line("machine's stall, large", "ms", 1e3, bench::summarize(held_large));
    bench::print_line("machine's stall, plain", "ms", 1e3, bench::summarize(held_plain));
    bench::print_line("large gap / its stall", "x", 1, bench::summarize(over_held));
    status = 0;
    shell->quit();
  });
  harness().shell.reset();
  return status;
}
