// Bridge round trips by request size: runner_request_text against a minimal
// echo bridge, beside the floor that writes the same line to the same script
// over a pipe and reads its reply line without looking at it; then all of it
// against a bridge that answers after 1 ms, where what counts is the CPU a
// waiting call burns. A third side does the floor's pipe work plus the JSON
// every call must do, the request written by serialize_request and the reply
// read by read_bridge_frame, and nothing else: how much of the difference the
// protocol's own text costs. The sides take turns, a few calls at a time.
// runner_request_text has its own bridge process, the other two share one;
// every few turns both processes are started anew, so that where the
// scheduler happens to put a bridge falls on both sides alike. Wall time and
// CPU time (of the whole process, the bridge's reader thread included) are
// printed per call. Each runner_request_text call is a job of its own in the
// bridge queue, submitted from the bench's thread as a command's call is, so
// the hand-over to the queue's thread and back is in the figures.

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/origins.h"
#include "platform/child_process.h"
#include "platform/json_string.h"
#include "platform/signals.h"
#include "runner/bridge_output.h"
#include "runner/bridge_process.h"
#include "runner/bridge_response.h"
#include "runner/line_protocol.h"
#include "runner/runner_request.h"
#include "side_by_side.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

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
    fs::create_symlink(QUORVEL_ECHO_BRIDGE, res / "runner" / "server" / "executor" / "desktop-bridge.mjs");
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

// The echo script over a bare pipe pair: one write of the line, reads until the reply's newline.
class RawEcho {
 public:
  explicit RawEcho(const Layout& layout) {
    ChildSpec spec;
    spec.program = layout.paths.node_binary;
    spec.args = {layout.paths.bridge_script.native()};
    spec.stdin_mode = ChildStdio::pipe;
    spec.stdout_mode = ChildStdio::pipe;
    auto child = spawn_child(spec);
    if (!child) throw std::runtime_error(child.error());
    child_.emplace(std::move(*child));
    buffer_.resize(1 << 20);
  }
  ~RawEcho() {
    child_->stdin_pipe().reset();
    (void)child_->wait();
  }

  bool trip(const std::string& line) {
    const int in = child_->stdin_pipe().get();
    const int out = child_->stdout_pipe().get();
    for (size_t done = 0; done < line.size();) {
      const ssize_t put = ::write(in, line.data() + done, line.size() - done);
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    read_ = 0;
    for (;;) {
      const ssize_t got = ::read(out, buffer_.data() + read_, buffer_.size() - read_);
      if (got <= 0) return false;
      // One request at a time: the reply's newline is the last byte read.
      read_ += static_cast<size_t>(got);
      if (buffer_[read_ - 1] == '\n') return true;
    }
  }

  // The last reply line, newline not included.
  std::string_view reply() const { return {buffer_.data(), read_ - 1}; }

 private:
  size_t read_ = 0;
  std::optional<ChildProcess> child_;
  std::vector<char> buffer_;
};

// A relayed post: a title, some tags, and a body of mixed text (Korean,
// quotes, tabs, newlines), grown until the request line is `line_size` bytes
// long. Size 2 is the empty input object.
Json payload_of(size_t line_size) {
  if (line_size <= 2) return Json::object();
  const std::string piece = "<p>Quorvel 노트 \"본문\" line, tab\tand a few words of plain text.</p>\n";
  const size_t written_piece = json_quoted(piece).size() - 2;
  Json payload{{"content", ""}, {"tags", {"bench", "노트"}}, {"title", "제목 title"}};
  size_t left = line_size - serialize_request("native-99999", "echo", payload).size();
  std::string content;
  for (; left >= written_piece; left -= written_piece) content += piece;
  payload["content"] = content + std::string(left, 'x');
  return payload;
}

// CPU time of the whole process so far, every thread included.
double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Wall and CPU time per call, one entry per block of calls.
struct PerCall {
  std::vector<double> wall, cpu;
};

void measure_block(size_t calls, const std::function<bool()>& trip, PerCall& into, bool& failed) {
  const double cpu_before = process_cpu_seconds();
  const double wall = bench::seconds_of([&] {
    for (size_t i = 0; i < calls; ++i) failed |= !trip();
  });
  into.wall.push_back(wall / double(calls));
  into.cpu.push_back((process_cpu_seconds() - cpu_before) / double(calls));
}

struct Case {
  std::string name;
  Json payload;
  size_t rounds;
  size_t calls_per_turn;
};

// Both bridge processes started anew: the runner's own is shut down, so the
// next call starts it again, and the echo script is run again.
void restart_bridges(RunnerHost& host, const Layout& layout, std::optional<RawEcho>& raw) {
  if (auto guard = host.bridge.lock()) {
    auto& stored = **guard;
    if (stored) shutdown_bridge(*stored);
    stored.reset();
  }
  raw.reset();
  raw.emplace(layout);
}

// Rounds between two restarts of the bridge processes.
constexpr size_t kRoundsPerBridge = 20;

int run_cases(RunnerHost& host, const Layout& layout, size_t scale, size_t only_size, const std::string& only_side) {
  std::vector<Case> cases;
  // 256 KB is the largest request line the protocol accepts.
  const std::pair<const char*, size_t> sizes[] = {{"2 B", 2}, {"1 KB", 1024}, {"64 KB", 65'536}, {"256 KB", RUNNER_INPUT_LIMIT}};
  const size_t calls_per_turn[] = {8, 8, 2, 1};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    if (only_size != 0 && sizes[i].second != only_size) continue;
    cases.push_back({std::string(sizes[i].first) + " request", payload_of(sizes[i].second), 100, calls_per_turn[i]});
  }
  if (only_size <= 1) cases.push_back({"bridge answering after 1 ms", Json{{"delayMs", 1}}, 60, 5});

  std::optional<RawEcho> raw;
  raw.emplace(layout);
  for (const auto& c : cases) {
    const std::string line = serialize_request("native-99999", "echo", c.payload) + "\n";
    bool failed = false;
    // As the program makes a call: its own job in the bridge queue, handed in
    // from outside the queue, its outcome handed back.
    const auto bridge_trip = [&] {
      std::promise<bool> done;
      host.bridge_queue.submit({[&] {
                                  auto result = runner_request_text(host, "echo", c.payload);
                                  if (!result) std::fprintf(stderr, "runner_request_text: %s\n", result.error().c_str());
                                  done.set_value(result.has_value());
                                },
                                [&](std::string why) {
                                  std::fprintf(stderr, "%s\n", why.c_str());
                                  done.set_value(false);
                                }});
      return done.get_future().get();
    };
    const auto raw_trip = [&] { return raw->trip(line); };
    uint64_t next_id = 1;
    const auto json_trip = [&] {
      std::string request = serialize_request(take_request_id(next_id), "echo", c.payload);
      request.push_back('\n');
      if (!raw->trip(request)) return false;
      // As the reader cuts a frame: copied out, with room for the parser.
      std::string frame;
      frame.reserve(raw->reply().size() + kFramePadding);
      frame.assign(raw->reply());
      const auto reply = read_bridge_frame(frame);
      return reply && reply->ok && reply->result;
    };
    PerCall bridge_side, raw_side, json_side;
    if (!only_side.empty()) {
      const auto& trip = only_side == "raw" ? std::function<bool()>(raw_trip) : std::function<bool()>(bridge_trip);
      for (size_t i = 0; i < c.rounds * scale; ++i) measure_block(c.calls_per_turn, trip, bridge_side, failed);
      if (failed) return 1;
      continue;
    }
    const size_t rounds = c.rounds * scale;
    for (size_t done = 0; done < rounds; done += kRoundsPerBridge) {
      restart_bridges(host, layout, raw);
      PerCall warm_up;
      for (int i = 0; i < 3; ++i) {
        measure_block(c.calls_per_turn, bridge_trip, warm_up, failed);
        measure_block(c.calls_per_turn, raw_trip, warm_up, failed);
        measure_block(c.calls_per_turn, json_trip, warm_up, failed);
      }
      bench::rotate_turns(std::min(kRoundsPerBridge, rounds - done),
                          {[&] { measure_block(c.calls_per_turn, bridge_trip, bridge_side, failed); },
                           [&] { measure_block(c.calls_per_turn, raw_trip, raw_side, failed); },
                           [&] { measure_block(c.calls_per_turn, json_trip, json_side, failed); }});
      if (failed) return 1;
    }
    const std::string title = "bridge round trip, " + c.name + " (line of " + std::to_string(line.size() - 1) +
                              " B), per call, " + std::to_string(c.calls_per_turn) + " calls a turn";
    bench::print_comparison(title + ": wall time", "runner_request_text", "raw pipe echo",
                            bench::paired(bridge_side.wall, raw_side.wall));
    bench::print_comparison(title + ": CPU time", "runner_request_text", "raw pipe echo",
                            bench::paired(bridge_side.cpu, raw_side.cpu), "us", 1e6);
    bench::print_comparison(title + ": CPU time of the protocol's JSON alone", "raw echo + request/reply JSON",
                            "raw pipe echo", bench::paired(json_side.cpu, raw_side.cpu), "us", 1e6);
  }
  return 0;
}

}  // namespace

// Arguments, all optional: a factor for the number of turns; one line size to
// run alone (1: the bridge that answers after 1 ms); "bridge" or "raw" to run
// only that side, for a profiler.
int main(int argc, char** argv) {
  ignore_sigpipe();
  const size_t scale = argc > 1 ? std::stoul(argv[1]) : 1;
  const size_t only_size = argc > 2 ? std::stoul(argv[2]) : 0;
  const std::string only_side = argc > 3 ? argv[3] : "";
  Layout layout;
  RunnerHost host(layout.paths, "device-bench");

  return run_cases(host, layout, scale, only_size, only_side);
}
