#pragma once

// The commands that send one binding's identifiers (runner profile, workspace,
// Chrome profile) to the bridge: decode, check the caller, check the
// identifiers, then run the operation.

#include <optional>
#include <string>

#include "main/caller_checks.h"
#include "main/commands/runner_job.h"
#include "platform/command.h"
#include "runner/input_records.h"

namespace quorvel {

// What a command sends once its checks have passed.
struct Planned {
  std::string operation;
  Json input;
  Status checks;
};

// Runner identifiers first, then the Chrome profile when there is one.
Status check_binding(const std::string& profile_id, const std::string& workspace_id,
                     const std::optional<std::string>* chrome_profile_id);

// The Naver operations' input record and its checks, for `operation`.
Result<Planned> plan_naver_operation(const CommandCall& call, std::string operation);

// Decoded arguments, caller check, identifier checks; then the operation.
template <class Decode>
void binding_command(CommandCall call, BridgePlace place, Decode decode) {
  auto host = runner_host_for(call);
  if (!host) return;
  auto decoded = decode(call);
  if (!decoded) {
    call.reply.reject(decoded.error());
    return;
  }
  if (auto checked = require_launcher_caller(*call.webview); !checked) {
    call.reply.reject(checked.error());
    return;
  }
  auto& [operation, input, checks] = *decoded;
  if (!checks) {
    call.reply.reject(checks.error());
    return;
  }
  answer_with_bridge_operation(call, std::move(host), std::move(place), std::move(operation), std::move(input));
}

}  // namespace quorvel
