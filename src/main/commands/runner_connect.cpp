// Connects a workspace to a runner profile and a Chrome profile.

#include "main/commands/binding_command.h"
#include "main/commands/command_bodies.h"
#include "platform/arg_decoding.h"

namespace quorvel {

void runner_connect_command(CommandCall call, BridgePlace place) {
  binding_command(std::move(call), std::move(place), [](const CommandCall& c) -> Result<Planned> {
    auto input = arg_record(c, "input", read_connect_input);
    if (!input) return fail(input.error());
    Json out = Json::object();
    // An absent Chrome profile is sent as an empty string, while check_binding gets a pointer to
    // the optional itself and so sees it as absent.
    out["chromeProfileId"] = input->chrome_profile_id.value_or("");
    out["expectedAccountKey"] = input->expected_account_key;
    out["profileId"] = input->profile_id;
    out["workspaceId"] = input->workspace_id;
    // The checks are computed now, but binding_command judges them only after the launcher caller
    // check.
    return Planned{"connect", std::move(out),
                   check_binding(input->profile_id, input->workspace_id, &input->chrome_profile_id)};
  });
}

}  // namespace quorvel
