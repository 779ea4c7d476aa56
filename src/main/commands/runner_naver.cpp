// Opens the Naver login in the bound Chrome profile, or inspects it.

#include "main/commands/binding_command.h"
#include "main/commands/command_bodies.h"
#include "platform/arg_decoding.h"

namespace quorvel {

void runner_naver_command(CommandCall call, BridgePlace place) {
  binding_command(std::move(call), std::move(place), [](const CommandCall& c) -> Result<Planned> {
    auto planned = plan_naver_operation(c, "");
    if (!planned) return planned;
    auto inspect = arg_bool(c, "inspect");
    if (!inspect) return fail(inspect.error());
    planned->operation = *inspect ? "inspect-naver" : "open-naver-login";
    return planned;
  });
}

}  // namespace quorvel
