// The Chrome profiles the bridge finds on this machine.

#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"

namespace quorvel {

void runner_chrome_profiles_command(CommandCall call, BridgePlace place) {
  launcher_bridge_command(std::move(call), std::move(place), "chrome-profiles");
}

}  // namespace quorvel
