// The program's memory and its window's loop while the launcher page calls a
// command it may not use with 200 MB of arguments, and while it posts a
// message without the page key whose head is as long, against the same call
// with a few bytes: the program's own shell, the page's call refused by the
// access table. A thread of the bench reads the program's resident memory
// every millisecond; a timer on the window's loop notes its longest gap.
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

#include "side_by_side.h"
#include "window_loop.h"

namespace {

using namespace quorvel;
using namespace quorvel::gtk::testing;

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
  // What any frame can post to the message handler, the page API aside: the
  // text in the head, or in the arguments of a short head.
  const post = async (message) => {
    try {
      await window.webkit.messageHandlers.quorvel.postMessage(message);
      return 'answered';
    } catch (e) {
      return String(e);
    }
  };
  window.benchHead = (size) => post({ head: '{"command":"' + 'x'.repeat(size) + '"}', args: '' });
  window.benchArgs = (size) => post({ head: '{"command":"x"}', args: 'x'.repeat(size) });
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

struct Round {
  double peak = 0;     // bytes, the program's resident memory
  double growth = 0;   // bytes above the resident memory at the round's start
  double gap = 0;      // seconds, the window loop's longest
  double seconds = 0;  // the whole round
  std::string answer;
};

// One call from the page, the loop turned until the page has its answer.
Round call_once(WebKitWebView* view, PeakMemory& memory, long size, const char* call = "benchCall") {
  Round round;
  const double before = resident_bytes();
  memory.start();
  const auto started = std::chrono::steady_clock::now();
  bench::LoopTicks ticks;
  round.answer = bench::await_page(view, "return await window." + std::string(call) + "(" + std::to_string(size) + ");");
  round.gap = ticks.longest();
  round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  round.peak = memory.stop();
  round.growth = round.peak - before;
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const long size = (argc > 2 ? std::atol(argv[2]) : 200) * 1000000L;
  return bench::in_launcher_page("kr.quorvel.desktop.refusedcall", kPrepare, [&](WebKitWebView* view) {
    PeakMemory memory;
    std::vector<Round> long_rounds, head_rounds, args_rounds, short_rounds;
    bench::rotate_turns(size_t(rounds), {[&] { long_rounds.push_back(call_once(view, memory, size)); },
                                         [&] { head_rounds.push_back(call_once(view, memory, size, "benchHead")); },
                                         [&] { args_rounds.push_back(call_once(view, memory, size, "benchArgs")); },
                                         [&] { short_rounds.push_back(call_once(view, memory, 8)); }});
    const auto series = [](const std::vector<Round>& rounds, double Round::*field) {
      std::vector<double> values;
      for (const Round& r : rounds) values.push_back(r.*field);
      return values;
    };
    std::printf("refused call: %s\n", long_rounds.back().answer.c_str());
    std::printf("over-long head: %s\n", head_rounds.back().answer.c_str());
    std::printf("keyless arguments: %s\n", args_rounds.back().answer.c_str());
    std::printf("refused small call: %s\n", short_rounds.back().answer.c_str());
    const std::string mb = std::to_string(size / 1000000) + " MB";
    const std::string call_name = "refused " + mb + " call", head_name = "keyless " + mb + " head",
                      args_name = "keyless " + mb + " args", short_name = "refused 8 B call";
    struct Pair {
      const std::string& name;
      const std::vector<Round>& rounds;
      const std::string& base_name;
      const std::vector<Round>& base;
    };
    // The last pair sets the head against what the engine's own copy of a
    // posted message of that size costs, whatever the window makes of it.
    for (const Pair& p : {Pair{call_name, long_rounds, short_name, short_rounds},
                          Pair{head_name, head_rounds, short_name, short_rounds},
                          Pair{head_name, head_rounds, args_name, args_rounds}}) {
      const char* a = p.name.c_str();
      const char* b = p.base_name.c_str();
      std::printf("\n== %s against a %s\n", a, b);
      // Compared on the program's whole resident memory, so that a round
      // that grows nothing still gives a ratio.
      bench::print_comparison("the program's peak resident memory during the call", a, b,
                              bench::paired(series(p.rounds, &Round::peak), series(p.base, &Round::peak)), "MB",
                              1e-6);
      // A call that grows nothing makes this ratio meaningless: the sides alone.
      std::printf("peak growth over the round's start\n");
      bench::print_line(a, "MB", 1e-6, bench::summarize(series(p.rounds, &Round::growth)));
      bench::print_line(b, "MB", 1e-6, bench::summarize(series(p.base, &Round::growth)));
      bench::print_comparison("longest gap of the window's loop", a, b,
                              bench::paired(series(p.rounds, &Round::gap), series(p.base, &Round::gap)));
      bench::print_comparison("round's duration (the page writing its text included)", a, b,
                              bench::paired(series(p.rounds, &Round::seconds), series(p.base, &Round::seconds)));
    }
  });
}
