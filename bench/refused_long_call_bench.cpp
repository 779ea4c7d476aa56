// The program's memory and its window's loop while the launcher page calls a
// command it may not use with 200 MB of arguments, against the same call with
// a few bytes: the program's own shell, the page's call refused by the access
// table. A thread of the bench reads the program's resident memory every
// millisecond; a timer on the window's loop notes its longest gap.
//   bench_refused_long_call [rounds] [MB]
// Needs a display and a session bus (run under dbus-run-session and xvfb-run).

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// The arguments' text is made once; each call writes its own JSON of it, as a
// page does.
constexpr const char* kPrepare = R"JS(
  window.benchCall = async (size) => {
    const body = 'x'.repeat(size);
    try {
      await window.__QUORVEL__.invoke('desktop_request', { path: '/', method: 'POST', body, workspaceId: 'w' });
      return 'answered';
    } catch (e) {
      return String(e);
    }
  };
  return true;
)JS";

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE));
}

// The highest resident memory since start(), read every millisecond.
class PeakMemory {
 public:
  PeakMemory()
      : thread_([this] {
          while (!done_.load()) {
            const double now = resident_bytes();
            if (measuring_.load() && now > peak_.load()) peak_.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~PeakMemory() {
    done_.store(true);
    thread_.join();
  }
  void start() {
    peak_.store(resident_bytes());
    measuring_.store(true);
  }
  double stop() {
    measuring_.store(false);
    return std::max(peak_.load(), resident_bytes());
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> measuring_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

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

struct Round {
  double peak = 0;     // bytes, the program's resident memory
  double growth = 0;   // bytes above the resident memory at the round's start
  double gap = 0;      // seconds, the window loop's longest
  double seconds = 0;  // the whole round
  std::string answer;
};

// One call from the page, the loop turned (waiting for events) until the page
// has its answer.
Round call_once(WebKitWebView* view, PeakMemory& memory, long size) {
  struct Outcome {
    bool done = false;
    std::string answer;
  } outcome;
  const std::string call = "return await window.benchCall(" + std::to_string(size) + ");";
  Round round;
  const double before = resident_bytes();
  memory.start();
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
          out->answer = text ? text : "?";
          g_free(text);
          g_object_unref(value);
        } else {
          out->answer = error ? error->message : "?";
          g_clear_error(&error);
        }
        out->done = true;
      },
      &outcome);
  while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  on_tick(&ticks);
  g_source_remove(timer);
  round.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  round.peak = memory.stop();
  round.growth = round.peak - before;
  round.gap = ticks.longest;
  round.answer = outcome.answer;
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  // The engine writes into the data folder after the bench has removed it.
  run_in_private_dirs();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const long size = (argc > 2 ? std::atol(argv[2]) : 200) * 1000000L;
  quorvel::testing::TempDir dir;
  use_private_home(dir.path());
  auto shell = build_program_shell(dir.path(), "kr.quorvel.desktop.refusedcall", std::make_shared<TaskRuntime>(),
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
    PeakMemory memory;
    std::vector<double> long_gap, short_gap, long_growth, short_growth, long_seconds, short_seconds;
    std::string long_answer, short_answer;
    const auto c = bench::take_turns(
        size_t(rounds),
        [&] {
          const Round r = call_once(view->native(), memory, size);
          long_growth.push_back(r.growth);
          long_gap.push_back(r.gap);
          long_seconds.push_back(r.seconds);
          long_answer = r.answer;
          // Compared on the program's whole resident memory, so that a round
          // that grows nothing still gives a ratio.
          return r.peak;
        },
        [&] {
          const Round r = call_once(view->native(), memory, 8);
          short_growth.push_back(r.growth);
          short_gap.push_back(r.gap);
          short_seconds.push_back(r.seconds);
          short_answer = r.answer;
          return r.peak;
        });
    std::printf("refused call: %s\n", long_answer.c_str());
    std::printf("refused small call: %s\n", short_answer.c_str());
    const std::string name = "refused " + std::to_string(size / 1000000) + " MB call";
    bench::print_comparison("the program's peak resident memory during the call", name.c_str(), "refused 8 B call", c,
                            "MB", 1e-6);
    // A call that grows nothing makes this ratio meaningless: the sides alone.
    std::printf("peak growth over the round's start\n");
    bench::print_line(name.c_str(), "MB", 1e-6, bench::summarize(long_growth));
    bench::print_line("refused 8 B call", "MB", 1e-6, bench::summarize(short_growth));
    bench::print_comparison("longest gap of the window's loop", name.c_str(), "refused 8 B call",
                            bench::paired(long_gap, short_gap));
    bench::print_comparison("round's duration (the page writing its JSON included)", name.c_str(),
                            "refused 8 B call", bench::paired(long_seconds, short_seconds));
    status = 0;
    shell->quit();
  });
  harness().shell.reset();
  return status;
}
