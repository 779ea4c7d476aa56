// Checks that a workspace is still bound to the account it was connected with.

#include "main/commands/binding_command.h"
#include "main/commands/command_bodies.h"
#include "platform/arg_decoding.h"

namespace quorvel {

void runner_check_command(CommandCall call, BridgePlace place) {
  binding_command(std::move(call), std::move(place), [](const CommandCall& c) -> Result<Planned> {
    auto input = arg_record(c, "input", read_check_input);
    if (!input) return fail(input.error());
    Json out = Json::object();
    out["accountKey"] = input->account_key;
    out["profileId"] = input->profile_id;
    out["workspaceId"] = input->workspace_id;
    return Planned{"check", std::move(out), check_binding(input->profile_id, input->workspace_id, nullptr)};
  });
}

}  // namespace quorvel
