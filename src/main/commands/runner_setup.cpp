// The bridge's setup operation, for the launcher's readiness check.

#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"

namespace quorvel {

void runner_setup_command(CommandCall call, BridgePlace place) {
  launcher_bridge_command(std::move(call), std::move(place), "setup");
}

}  // namespace quorvel
