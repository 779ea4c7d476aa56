// The Chrome profiles the bridge finds on this machine.

#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"

namespace quorvel {

void runner_chrome_profiles_command(CommandCall call) { launcher_bridge_command(std::move(call), "chrome-profiles"); }

}  // namespace quorvel
