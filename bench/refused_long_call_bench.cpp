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
Round call_once(WebKitWebView* view, PeakMemory& memory, long size) {
  Round round;
  const double before = resident_bytes();
  memory.start();
  const auto started = std::chrono::steady_clock::now();
  bench::LoopTicks ticks;
  round.answer = bench::await_page(view, "return await window.benchCall(" + std::to_string(size) + ");");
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
    std::vector<double> long_gap, short_gap, long_growth, short_growth, long_seconds, short_seconds;
    std::string long_answer, short_answer;
    const auto c = bench::take_turns(
        size_t(rounds),
        [&] {
          const Round r = call_once(view, memory, size);
          long_growth.push_back(r.growth);
          long_gap.push_back(r.gap);
          long_seconds.push_back(r.seconds);
          long_answer = r.answer;
          // Compared on the program's whole resident memory, so that a round
          // that grows nothing still gives a ratio.
          return r.peak;
        },
        [&] {
          const Round r = call_once(view, memory, 8);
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
  });
}
