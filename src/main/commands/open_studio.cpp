// Opens the studio for a workspace and records which runner profile its requests use.

#include <optional>

#include "config/view_labels.h"
#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/service_views.h"
#include "platform/arg_decoding.h"
#include "runner/identifier_rules.h"
#include "runner/runner_host.h"

namespace quorvel {
namespace {

// The pair that desktop_request will work for, or none. Ids are checked,
// never altered.
Result<std::optional<StudioSelection>> new_selection(const std::optional<std::string>& workspace_id,
                                                     const std::optional<std::string>& profile_id) {
  // No profile means no selection, so the stored one is cleared whatever workspace was given; a
  // profile without a workspace is refused, so a stored selection always names both ids.
  if (!profile_id) return std::optional<StudioSelection>();
  if (!workspace_id) return fail("Missing workspace for Chrome profile");
  if (auto valid = validate_runner_id(*workspace_id); !valid) return fail(valid.error());
  if (auto valid = validate_runner_id(*profile_id); !valid) return fail(valid.error());
  return std::optional(StudioSelection{*workspace_id, *profile_id});
}

// Arguments first, then the launcher check, then the selection. The selection is stored before the
// view opens, so it is replaced even when opening the view then fails.
Status open_studio(const CommandCall& call, RunnerHost& host) {
  auto development = arg_bool(call, "development");
  if (!development) return fail(development.error());
  auto workspace_id = arg_optional_string(call, "workspaceId");
  if (!workspace_id) return fail(workspace_id.error());
  auto profile_id = arg_optional_string(call, "profileId");
  if (!profile_id) return fail(profile_id.error());
  if (auto checked = require_launcher_caller(*call.webview); !checked) return checked;

  auto selection = new_selection(*workspace_id, *profile_id);
  if (!selection) return fail(selection.error());
  {
    auto stored = host.studio_selection.lock();
    if (!stored) return fail(std::string(kProfileSelectionUnavailable));
    **stored = std::move(*selection);
  }
  // When no profile was given, the workspace argument reaches the view without passing the runner
  // identifier rules; it is checked only alongside a profile.
  return open_studio_view(*call.app, *development, *workspace_id);
}

}  // namespace

// The host is looked up once; without it the call is rejected before any argument is read.
void open_studio_command(CommandCall call) {
  auto host = call.app->state<RunnerHost>();
  if (!host) return (void)call.reply.reject("Runner host is unavailable");
  answer_status(call, open_studio(call, *host));
}

}  // namespace quorvel
