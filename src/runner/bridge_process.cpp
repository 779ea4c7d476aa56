#include "runner/bridge_process.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "config/origins.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "runner/bridge_output.h"

namespace quorvel {

RunnerBridge::RunnerBridge(std::string bridge_origin, ChildProcess process, std::shared_ptr<BridgeOutput> output,
                           RunnerLimits runner_limits)
    : origin(std::move(bridge_origin)),
      child(std::move(process)),
      stdin(std::move(child.stdin_pipe())),
      replies(std::move(output)),
      limits(runner_limits) {}

RunnerBridge::~RunnerBridge() { shutdown_bridge(*this); }

Status require_bundled_file(const std::filesystem::path& path, std::string_view message) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return fail(std::string(message));
  return {};
}

Result<std::unique_ptr<RunnerBridge>> spawn_bridge(const RunnerHost& host) {
  if (auto found = require_bundled_file(host.node_binary, kNodeMissing); !found) return fail(found.error());
  if (auto found = require_bundled_file(host.bridge_script, kBridgeScriptMissing); !found) return fail(found.error());

  ChildSpec spec;
  spec.program = host.node_binary;
  spec.args = {host.bridge_script.native(),
               "--root",
               host.runner_root.native(),
               "--origin",
               std::string(SERVICE_ORIGIN),
               "--device",
               host.device_id};
  spec.env_remove = {"NODE_OPTIONS", "NODE_PATH"};
  spec.env_set = {{"PLAYWRIGHT_BROWSERS_PATH", host.browsers_dir.native()}, {"PLAYWRIGHT_SKIP_BROWSER_GC", "1"}};
  spec.stdin_mode = ChildStdio::pipe;
  spec.stdout_mode = ChildStdio::pipe;
  auto child = spawn_child(spec);
  if (!child) return fail(child.error());
  // Writes to the bridge are bounded in time, so they must never block.
  if (auto set = set_nonblocking(child->stdin_pipe().get()); !set) return fail(set.error());

  // On failure the child is killed and reaped when its handle drops.
  auto output = BridgeOutput::open(std::move(child->stdout_pipe()));
  if (!output) return fail(output.error());
  try {
    std::thread(read_bridge_output, *output).detach();
  } catch (const std::system_error& error) {
    return fail(os_error_text(error.code()));
  }
  return std::make_unique<RunnerBridge>(std::string(SERVICE_ORIGIN), std::move(*child), std::move(*output),
                                        host.limits);
}

void shutdown_bridge(RunnerBridge& bridge) { shutdown_bridge(bridge, bridge.limits.shutdown_window); }

void shutdown_bridge(RunnerBridge& bridge, std::chrono::milliseconds window) {
  // Nobody reads this bridge's output again. Letting it go first also frees a
  // bridge that is held back while writing, so that it can read the shutdown
  // line; and a child of the bridge still holding the output cannot keep the
  // reader alive.
  if (bridge.replies) bridge.replies->drop();
  if (bridge.stdin) {
    UniqueFd input = std::move(*bridge.stdin);
    bridge.stdin.reset();
    // The input is non-blocking: a bridge that stopped reading cannot hold the exit up here.
    const std::string line = std::string(kShutdownLine) + "\n";
    ssize_t written;
    do {
      written = ::write(input.get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
  }

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - start >= window) break;
    auto ended = bridge.child.try_wait();
    if (!ended) break;
    if (*ended) return;
    std::this_thread::sleep_for(bridge.limits.shutdown_poll);
  }
  (void)bridge.child.kill();
  (void)bridge.child.wait();
}

void kill_bridge(RunnerBridge& bridge) {
  std::optional<UniqueFd> input = std::move(bridge.stdin);
  bridge.stdin.reset();
  (void)bridge.child.kill();
  (void)bridge.child.wait();
  bridge.pending_id.reset();
  input.reset();
}

}  // namespace quorvel
