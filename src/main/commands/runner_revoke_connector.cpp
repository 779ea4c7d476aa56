// Revokes the Chrome connector's grant for a binding.

#include "main/commands/binding_command.h"
#include "main/commands/command_bodies.h"

namespace quorvel {

void runner_revoke_connector_command(CommandCall call, BridgePlace place) {
  binding_command(std::move(call), std::move(place),
                  [](const CommandCall& c) { return plan_naver_operation(c, "revoke-naver-connector"); });
}

}  // namespace quorvel
