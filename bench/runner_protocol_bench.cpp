// Sequential `setup` round trips through runner_request against the stand-in
// bridge, beside a bare write/read loop over a pipe pair to the same stand-in.
// Each reports the median and 90th percentile of one round trip.

#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/origins.h"
#include "platform/child_process.h"
#include "platform/signals.h"
#include "runner/bridge_process.h"
#include "runner/runner_request.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr int kTrips = 1000;

fs::path find_node() {
  std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (::access((fs::path(dir) / "node").c_str(), X_OK) == 0) return fs::canonical(fs::path(dir) / "node");
  }
  return "/usr/bin/node";
}

struct Layout {
  fs::path base;
  RunnerPaths paths;
  Layout() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    const fs::path res = base / "res";
    fs::create_directories(res / "runner" / "server" / "executor");
    fs::create_symlink(find_node(), res / "runner" / "node");
    fs::create_symlink(QUORVEL_STAND_IN_BRIDGE, res / "runner" / "server" / "executor" / "desktop-bridge.mjs");
    paths.runner_root = base / "data" / "runner";
    paths.browsers_dir = paths.runner_root / "browser-cache";
    paths.node_binary = res / "runner" / "node";
    paths.bridge_script = res / "runner" / "server" / "executor" / "desktop-bridge.mjs";
    fs::create_directories(paths.browsers_dir);
  }
  ~Layout() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
};

void report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p90_us"] = micros[micros.size() * 9 / 10];
}

void BM_RunnerRequestSetup(benchmark::State& state) {
  Layout layout;
  RunnerHost host(layout.paths, "device-bench");
  if (!runner_request(host, "setup", Json::object())) {
    state.SkipWithError("bridge did not start");
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = runner_request(host, "setup", Json::object());
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!result) state.SkipWithError(result.error().c_str());
  }
  report(state, micros);
}

void BM_RawPipeSetup(benchmark::State& state) {
  Layout layout;
  ChildSpec spec;
  spec.program = layout.paths.node_binary;
  spec.args = {layout.paths.bridge_script.native(), "--root", layout.paths.runner_root.native(), "--origin",
               std::string(SERVICE_ORIGIN), "--device", "device-bench"};
  spec.stdin_mode = ChildStdio::pipe;
  spec.stdout_mode = ChildStdio::pipe;
  auto child = spawn_child(spec);
  if (!child) {
    state.SkipWithError(child.error().c_str());
    return;
  }
  const int in = child->stdin_pipe().get();
  const int out = child->stdout_pipe().get();
  std::string pending;
  char buffer[8192];
  uint64_t next = 1;
  const auto trip = [&]() -> bool {
    const std::string line = "{\"id\":\"native-" + std::to_string(next++) + "\",\"input\":{},\"op\":\"setup\"}\n";
    if (::write(in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    for (;;) {
      const auto newline = pending.find('\n');
      if (newline != std::string::npos) {
        pending.erase(0, newline + 1);
        return true;
      }
      const ssize_t got = ::read(out, buffer, sizeof buffer);
      if (got <= 0) return false;
      pending.append(buffer, static_cast<size_t>(got));
    }
  };
  if (!trip()) {
    state.SkipWithError("stand-in did not answer");
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = trip();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!ok) state.SkipWithError("stand-in did not answer");
  }
  report(state, micros);
  child->stdin_pipe().reset();
  child->wait();
}

BENCHMARK(BM_RunnerRequestSetup)->Iterations(kTrips)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawPipeSetup)->Iterations(kTrips)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ignore_sigpipe();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
