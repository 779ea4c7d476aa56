/*
 * Shared identifier checks and the plan for operations that take a check input. check_binding
 * validates profile and workspace ids, and the chrome profile id when given and present.
 * plan_naver_operation decodes the "input" record into the bridge input and attaches the check
 * outcome without acting on it.
 */
#include "main/commands/binding_command.h"

#include "platform/arg_decoding.h"
#include "runner/identifier_rules.h"

namespace quorvel {
namespace {

Json naver_input(const CheckInput& input) {
  Json out = Json::object();
  out["accountKey"] = input.account_key;
  out["chromeProfileId"] = input.chrome_profile_id.value_or("");
  out["profileId"] = input.profile_id;
  out["workspaceId"] = input.workspace_id;
  return out;
}

}  // namespace

Status check_binding(const std::string& profile_id, const std::string& workspace_id,
                     const std::optional<std::string>* chrome_profile_id) {
  if (auto valid = validate_runner_id(profile_id); !valid) return fail(valid.error());
  if (auto valid = validate_runner_id(workspace_id); !valid) return fail(valid.error());
  if (chrome_profile_id && chrome_profile_id->has_value()) {
    if (auto valid = validate_chrome_profile_id(**chrome_profile_id); !valid) return fail(valid.error());
  }
  return {};
}

Result<Planned> plan_naver_operation(const CommandCall& call, std::string operation) {
  auto input = arg_record(call, "input", read_check_input);
  if (!input) return fail(input.error());
  // The check result is stored in the plan rather than returned as a failure, so a caller can
  // report it after its own caller check.
  return Planned{std::move(operation), naver_input(*input),
                 check_binding(input->profile_id, input->workspace_id, &input->chrome_profile_id)};
}

}  // namespace quorvel
