#include "support/runner_fixture.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/signals.h"
#include "runner/bridge_process.h"
#include "runner/runner_request.h"

namespace quorvel::testing {

namespace fs = std::filesystem;

namespace {
// The stream is never checked, so a file that does not exist yet reads as empty text and
// received() gives no lines.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writing to ".tmp" and renaming means a reader sees the old text or the whole new text, never a
// partial write.
void write_file(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::rename(temporary, path);
}
}  // namespace

void lay_resource_dir(const fs::path& dir, ResourceLayout layout) {
  fs::create_directories(dir / "runner" / "server" / "executor");
  // Switching off node or the script lets a case make the bridge fail to start.
  if (layout.node) fs::create_symlink(machine_node(), dir / "runner" / "node");
  if (layout.bridge_script) {
    fs::create_symlink(fs::path(QUORVEL_TEST_SUPPORT_DIR) / "stand_in_bridge.mjs",
                       dir / "runner" / "server" / "executor" / "desktop-bridge.mjs");
  }
}

RunnerPaths runner_paths(const fs::path& data_dir, const fs::path& resource_dir) {
  RunnerPaths paths;
  paths.runner_root = data_dir / "runner";
  paths.browsers_dir = paths.runner_root / "browser-cache";
  paths.node_binary = resource_dir / "runner" / "node";
  paths.bridge_script = resource_dir / "runner" / "server" / "executor" / "desktop-bridge.mjs";
  paths.connector_host_script = resource_dir / "runner" / "server" / "executor" / "chrome-extension-host.mjs";
  paths.extension_dir = resource_dir / "chrome-extension";
  paths.playwright_cli = resource_dir / "runner" / "node_modules" / "playwright" / "cli.js";
  return paths;
}

Result<Json> request_in_line(RunnerHost& host, std::string_view operation, Json input) {
  // input is taken by reference; that holds because in_bridge_line waits for the outcome before
  // returning.
  return in_bridge_line(host, [&host, operation = std::string(operation), &input] {
    return runner_request(host, operation, std::move(input));
  });
}

// Reply and install waits of 10 s, and a 2 s shutdown window polled every 20 ms.
RunnerLimits short_runner_limits() {
  RunnerLimits limits;
  limits.reply_timeout = std::chrono::milliseconds(10'000);
  limits.shutdown_window = std::chrono::milliseconds(2'000);
  limits.shutdown_poll = std::chrono::milliseconds(20);
  limits.install_timeout = std::chrono::milliseconds(10'000);
  limits.install_poll = std::chrono::milliseconds(20);
  return limits;
}

RunnerLimits limits_with(std::chrono::milliseconds reply, std::chrono::milliseconds shutdown) {
  // Starting from the short limits keeps their install timeout and polls.
  RunnerLimits limits = short_runner_limits();
  limits.reply_timeout = reply;
  limits.shutdown_window = shutdown;
  return limits;
}

std::string outcome(const Result<Json>& result) { return result ? result->dump() : "error: " + result.error(); }

const std::string kTimedOut = "자동화 연결 응답이 지연되어 브라우저 작업을 중단했습니다. 다시 시도해 주세요.";

// Signal 0 only checks that the process exists; EPERM counts as still present, and a child that
// ended but was not yet collected still exists.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

RunnerFixture::RunnerFixture(RunnerLimits limits, ResourceLayout layout, std::string device_id) {
  ignore_sigpipe();
  fs::create_directories(data_dir() / "runner" / "config");
  fs::create_directories(data_dir() / "runner" / "browser-cache");
  lay_resource_dir(resource_dir(), layout);
  // script, received and starts all go through host->runner_root, so host must be built before
  // they are called.
  host = std::make_shared<RunnerHost>(runner_paths(data_dir(), resource_dir()), std::move(device_id), limits);
}

RunnerFixture::~RunnerFixture() {
  // Stop the bridge while the directories still exist.
  if (host) {
    // The destructor body runs before members are destroyed, so dir_ is removed only after this
    // reset.
    if (auto guard = host->bridge.lock()) (*guard)->reset();
  }
}

void RunnerFixture::script(const nlohmann::json& script) const {
  write_file(host->runner_root / "script.json", script.dump());
}

void RunnerFixture::script_steps(const nlohmann::json& steps) const { script({{"steps", steps}}); }

std::string RunnerFixture::received_bytes() const { return read_file(host->runner_root / "received"); }

// Splits on newlines; a final line without one is still returned.
std::vector<std::string> RunnerFixture::received() const {
  std::vector<std::string> lines;
  std::istringstream in(received_bytes());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls every 5 ms; at the deadline it returns what it has, which can be fewer than count lines.
std::vector<std::string> RunnerFixture::received_at_least(size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto lines = received();
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lines = received();
  }
  return lines;
}

std::vector<nlohmann::json> RunnerFixture::starts() const {
  std::vector<nlohmann::json> out;
  std::istringstream in(read_file(host->runner_root / "starts"));
  // Each line must be one JSON object; a malformed line makes parse throw.
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

}  // namespace quorvel::testing
