// Start-up to the launcher page's load-finished, against a bare GTK4 +
// WebKitGTK window loading a one-line page. Each iteration starts a fresh
// process and times it until it reports the load; the process's exit is not
// timed. Needs a display and a session bus:
//   dbus-run-session -- xvfb-run -a build/bench/bench_startup

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Seconds from starting `command` to its first line of output.
double time_to_first_line(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[64];
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const auto end = std::chrono::steady_clock::now();
  pclose(pipe);
  return got ? std::chrono::duration<double>(end - start).count() : -1;
}

void run(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    const double seconds = time_to_first_line(command);
    if (seconds < 0) {
      state.SkipWithError("the process reported no load (is there a display?)");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

std::string data_dir() {
  static const std::string dir = [] {
    char name[] = "/tmp/quorvel-bench-XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return dir;
}

void BM_StartupLauncherPage(benchmark::State& state) {
  run(state, std::string(QUORVEL_BENCH_SHELL) + " " + data_dir() + " 2>/dev/null");
}

void BM_StartupBareWebView(benchmark::State& state) {
  run(state, std::string(QUORVEL_BENCH_BARE) + " 2>/dev/null");
}

}  // namespace

BENCHMARK(BM_StartupBareWebView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupLauncherPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
