#pragma once

// The one shared record of the runner: where its files lie, the device
// identifier, the three locks that hold its only mutable state, and the line
// in which bridge operations wait.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/job_queue.h"
#include "platform/poisonable_lock.h"
#include "runner/runner_bridge.h"

namespace quorvel {

struct StudioSelection {
  std::string workspace_id;
  std::string profile_id;
};

struct RunnerPaths {
  std::filesystem::path runner_root;
  std::filesystem::path browsers_dir;
  std::filesystem::path node_binary;
  std::filesystem::path bridge_script;
  std::filesystem::path connector_host_script;
  std::filesystem::path extension_dir;
  std::filesystem::path playwright_cli;
};

// Time limits of the runner; tests shorten them.
struct RunnerLimits {
  std::chrono::milliseconds reply_timeout{120'000};
  std::chrono::milliseconds shutdown_window{8'000};
  std::chrono::milliseconds shutdown_poll{100};
  std::chrono::milliseconds install_timeout{600'000};
  std::chrono::milliseconds install_poll{250};
};

class RunnerHost {
 public:
  RunnerHost(RunnerPaths paths, std::string device_id, RunnerLimits limits = {});
  ~RunnerHost();
  RunnerHost(const RunnerHost&) = delete;
  RunnerHost& operator=(const RunnerHost&) = delete;

  // Set once before the record is shared; read without a lock.
  const std::filesystem::path runner_root;
  const std::filesystem::path browsers_dir;
  const std::filesystem::path node_binary;
  const std::filesystem::path bridge_script;
  const std::filesystem::path connector_host_script;
  const std::filesystem::path extension_dir;
  const std::filesystem::path playwright_cli;
  const std::string device_id;
  const RunnerLimits limits;

  // Bridge operations run one at a time, first come first served; a waiting
  // operation holds no thread. Closed at exit: what still waits is refused
  // and never starts, and the operation that is running finishes first.
  JobQueue bridge_queue;
  // Held for one whole bridge operation, inside its job of `bridge_queue`;
  // dropping the bridge shuts it down.
  PoisonableLock<std::unique_ptr<RunnerBridge>> bridge;
  // Only ever tried, never waited for.
  PoisonableLock<Unit> browser_install_lock;
  PoisonableLock<std::optional<StudioSelection>> studio_selection;
};

inline constexpr std::string_view kRunnerHostLockFailed = "Runner host lock failed";
inline constexpr std::string_view kProfileSelectionUnavailable = "Profile selection unavailable";
inline constexpr std::string_view kChromiumInstallRunning = "Chromium install is already running.";

}  // namespace quorvel
