/*
 * Builds the host record by moving each path out of the given RunnerPaths into its constant
 * member.
 */
#include "runner/runner_host.h"

#include "runner/bridge_process.h"

namespace quorvel {

RunnerHost::RunnerHost(RunnerPaths paths, std::string id, RunnerLimits runner_limits)
    : runner_root(std::move(paths.runner_root)),
      browsers_dir(std::move(paths.browsers_dir)),
      node_binary(std::move(paths.node_binary)),
      bridge_script(std::move(paths.bridge_script)),
      connector_host_script(std::move(paths.connector_host_script)),
      extension_dir(std::move(paths.extension_dir)),
      playwright_cli(std::move(paths.playwright_cli)),
      device_id(std::move(id)),
      limits(runner_limits) {}

// Defined here, after bridge_process.h is included, so that RunnerBridge is a complete type where
// the unique_ptr member is destroyed.
RunnerHost::~RunnerHost() = default;

}  // namespace quorvel
