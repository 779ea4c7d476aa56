// Bridge round trips by request size: runner_request_text against a minimal
// echo bridge, beside the floor that writes the same line to the same script
// over a pipe and reads its reply line without looking at it. The two sides
// take turns; each has its own bridge process.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/origins.h"
#include "platform/child_process.h"
#include "platform/json_string.h"
#include "platform/signals.h"
#include "runner/bridge_process.h"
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
    for (;;) {
      const ssize_t got = ::read(out, buffer_.data(), buffer_.size());
      if (got <= 0) return false;
      // One request at a time: the reply's newline is the last byte read.
      if (buffer_[static_cast<size_t>(got) - 1] == '\n') return true;
    }
  }

 private:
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

}  // namespace

// Arguments, all optional: a factor for the number of pairs; one line size to
// run alone; "bridge" to run only the bridge side, for a profiler.
int main(int argc, char** argv) {
  ignore_sigpipe();
  const size_t scale = argc > 1 ? std::stoul(argv[1]) : 1;
  const size_t only_size = argc > 2 ? std::stoul(argv[2]) : 0;
  const bool bridge_only = argc > 3 && std::string(argv[3]) == "bridge";
  Layout layout;
  RunnerHost host(layout.paths, "device-bench");
  RawEcho raw(layout);

  struct Size {
    const char* name;
    size_t line_size;
    size_t pairs;
  };
  // 256 KB is the largest request line the protocol accepts.
  const Size sizes[] = {
      {"2 B", 2, 400}, {"1 KB", 1024, 400}, {"64 KB", 65'536, 200}, {"256 KB", RUNNER_INPUT_LIMIT, 100}};
  for (const auto& size : sizes) {
    if (only_size != 0 && size.line_size != only_size) continue;
    const Json payload = payload_of(size.line_size);
    const std::string line = serialize_request("native-99999", "echo", payload) + "\n";
    bool failed = false;
    const auto bridge_side = [&] {
      Json input = payload;
      return bench::seconds_of([&] {
        auto result = runner_request_text(host, "echo", std::move(input));
        if (!result) {
          std::fprintf(stderr, "runner_request_text: %s\n", result.error().c_str());
          failed = true;
        }
      });
    };
    const auto raw_side = [&] { return bench::seconds_of([&] { failed |= !raw.trip(line); }); };
    if (bridge_only) {
      for (size_t i = 0; i < size.pairs * scale; ++i) (void)bridge_side();
      if (failed) return 1;
      continue;
    }
    for (int i = 0; i < 10; ++i) (void)bridge_side(), (void)raw_side();
    const auto comparison = bench::take_turns(size.pairs * scale, bridge_side, raw_side);
    if (failed) return 1;
    bench::print_comparison(
        "bridge round trip, " + std::string(size.name) + " request (line of " + std::to_string(line.size() - 1) + " B)",
        "runner_request_text", "raw pipe echo", comparison);
  }
  return 0;
}
