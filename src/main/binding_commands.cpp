// The workspace and Naver commands: one binding's identifiers to the bridge.

#include "main/caller_checks.h"
#include "main/command_bodies.h"
#include "main/runner_job.h"
#include "platform/arg_decoding.h"
#include "runner/identifier_rules.h"
#include "runner/input_records.h"

namespace quorvel {
namespace {

// Runner identifiers first, then the Chrome profile when there is one.
Status check_binding(const std::string& profile_id, const std::string& workspace_id,
                     const std::optional<std::string>* chrome_profile_id) {
  // Profile id is checked before workspace id, so when both are invalid only the profile error is
  // reported.
  if (auto valid = validate_runner_id(profile_id); !valid) return fail(valid.error());
  if (auto valid = validate_runner_id(workspace_id); !valid) return fail(valid.error());
  // A null pointer skips the chrome profile check entirely, as runner_check_command passes; a
  // present pointer to an empty optional skips it too.
  if (chrome_profile_id && chrome_profile_id->has_value()) {
    if (auto valid = validate_chrome_profile_id(**chrome_profile_id); !valid) return fail(valid.error());
  }
  return {};
}

Json naver_input(const CheckInput& input) {
  Json out = Json::object();
  out["accountKey"] = input.account_key;
  // An absent chrome profile is sent as an empty string rather than left out, so the bridge always
  // sees all four keys.
  out["chromeProfileId"] = input.chrome_profile_id.value_or("");
  out["profileId"] = input.profile_id;
  out["workspaceId"] = input.workspace_id;
  return out;
}

// Decoded arguments, caller check, identifier checks; then the operation.
template <class Decode>
void binding_command(CommandCall call, Decode decode) {
  auto host = runner_host_for(call);
  // With no host the command returns without touching the reply here.
  if (!host) return;
  // Decoding comes before the caller check, so a malformed argument is reported even to a caller
  // that is not the launcher.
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
  // The identifier checks were computed during decoding but are reported only now, so a
  // non-launcher caller gets kLauncherOnly rather than an identifier error.
  if (!checks) {
    call.reply.reject(checks.error());
    return;
  }
  answer_with_bridge_operation(call, std::move(host), std::move(operation), std::move(input));
}

// What a command sends once its checks have passed.
struct Planned {
  std::string operation;
  Json input;
  // The identifier check outcome, held until binding_command has checked the caller.
  Status checks;
};

Result<Planned> plan_naver_operation(const CommandCall& call, std::string operation) {
  auto input = arg_record(call, "input", read_check_input);
  if (!input) return fail(input.error());
  return Planned{std::move(operation), naver_input(*input),
                 check_binding(input->profile_id, input->workspace_id, &input->chrome_profile_id)};
}

}  // namespace

void runner_check_command(CommandCall call) {
  binding_command(std::move(call), [](const CommandCall& c) -> Result<Planned> {
    auto input = arg_record(c, "input", read_check_input);
    if (!input) return fail(input.error());
    Json out = Json::object();
    out["accountKey"] = input->account_key;
    out["profileId"] = input->profile_id;
    out["workspaceId"] = input->workspace_id;
    // This plan omits chromeProfileId from the input and passes null to check_binding, so no
    // chrome profile is ever validated here.
    return Planned{"check", std::move(out), check_binding(input->profile_id, input->workspace_id, nullptr)};
  });
}

void runner_connect_command(CommandCall call) {
  binding_command(std::move(call), [](const CommandCall& c) -> Result<Planned> {
    auto input = arg_record(c, "input", read_connect_input);
    if (!input) return fail(input.error());
    Json out = Json::object();
    out["chromeProfileId"] = input->chrome_profile_id.value_or("");
    out["expectedAccountKey"] = input->expected_account_key;
    out["profileId"] = input->profile_id;
    out["workspaceId"] = input->workspace_id;
    return Planned{"connect", std::move(out),
                   check_binding(input->profile_id, input->workspace_id, &input->chrome_profile_id)};
  });
}

void runner_naver_command(CommandCall call) {
  binding_command(std::move(call), [](const CommandCall& c) -> Result<Planned> {
    // Planned with an empty operation, which is replaced below; a bad input record fails before
    // "inspect" is read.
    auto planned = plan_naver_operation(c, "");
    if (!planned) return planned;
    auto inspect = arg_bool(c, "inspect");
    if (!inspect) return fail(inspect.error());
    // For example, inspect true gives "inspect-naver", inspect false gives "open-naver-login".
    planned->operation = *inspect ? "inspect-naver" : "open-naver-login";
    return planned;
  });
}

void runner_revoke_connector_command(CommandCall call) {
  binding_command(std::move(call),
                  [](const CommandCall& c) { return plan_naver_operation(c, "revoke-naver-connector"); });
}

}  // namespace quorvel
