#pragma once

// One running bridge process: Node running the bridge script, requests on its
// standard input, reply frames from its standard output through the reader
// thread. Dropping a record shuts its process down.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "runner/bridge_output.h"
#include "runner/runner_host.h"

namespace quorvel {

inline constexpr std::string_view kNodeMissing = "Bundled Node runtime is missing";
inline constexpr std::string_view kBridgeScriptMissing = "Desktop runner bridge is missing";
inline constexpr std::string_view kShutdownLine = R"({"id":"shutdown","input":{},"op":"close-login"})";

class RunnerBridge {
 public:
  RunnerBridge(std::string origin, ChildProcess child, std::shared_ptr<BridgeOutput> replies, RunnerLimits limits);
  ~RunnerBridge();
  RunnerBridge(const RunnerBridge&) = delete;
  RunnerBridge& operator=(const RunnerBridge&) = delete;

  std::string origin;
  ChildProcess child;
  std::optional<UniqueFd> stdin;
  std::shared_ptr<BridgeOutput> replies;
  std::optional<std::string> pending_id;
  uint64_t next_id = 1;
  RunnerLimits limits;
};

// Succeeds when `path` names a regular file, links followed; otherwise fails with `message`.
Status require_bundled_file(const std::filesystem::path& path, std::string_view message);

// Starts the bridge of `host` and its reader thread. Its input is non-blocking.
Result<std::unique_ptr<RunnerBridge>> spawn_bridge(const RunnerHost& host);

// Orderly stop: the output reader let go, the shutdown line, the input closed,
// polls for the exit within the shutdown window, then SIGKILL. Never fails; a
// second run returns at once.
void shutdown_bridge(RunnerBridge& bridge);
// The same, with `window` in place of the bridge's own shutdown window.
void shutdown_bridge(RunnerBridge& bridge, std::chrono::milliseconds window);

// Immediate stop after a reply time-out.
void kill_bridge(RunnerBridge& bridge);

}  // namespace quorvel
