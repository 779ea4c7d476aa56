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

#include "side_by_side.h"
#include "window_loop.h"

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
  bench::LoopTicks ticks;
  const auto end = Clock::now() + span;
  while (Clock::now() < end) g_main_context_iteration(nullptr, TRUE);
  return ticks.longest();
}

// Starts one round in the page and turns the loop until the page has every
// answer; the longest gap between ticks. `took` is how long the round lasted.
double longest_gap_during(WebKitWebView* view, int round, bool images, Clock::duration* took = nullptr) {
  const std::string call = "return JSON.stringify(await window.benchRun(" + std::to_string(round) + ", " +
                           (images ? "true" : "false") + "));";
  const auto started = Clock::now();
  bench::LoopTicks ticks;
  const std::string failures = bench::await_page(view, call);
  const double longest = ticks.longest();
  if (took) *took = Clock::now() - started;
  if (failures != "[]") std::fprintf(stderr, "round %d: %s\n", round, failures.c_str());
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  return bench::in_launcher_page("kr.quorvel.desktop.notestall", kPrepare, [&](WebKitWebView* view) {
    int round = 0;
    std::vector<double> idle, spans, held_large, held_idle, held_plain, over_held;
    MachineStalls machine;
    const auto c = bench::take_turns(
        size_t(rounds),
        [&] {
          Clock::duration took{};
          machine.start();
          const double gap = longest_gap_during(view, ++round, true, &took);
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
          const double gap = longest_gap_during(view, ++round, false);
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
  });
}
