// The studio's requests to the service, relayed through the bridge with the
// studio's login and the Chrome profile chosen for its workspace.

#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"
#include "platform/arg_decoding.h"
#include "platform/text.h"
#include "runner/desktop_relay.h"
#include "runner/identifier_rules.h"
#include "runner/service_session.h"

namespace quorvel {

// Every argument is decoded before the studio caller is judged, so a malformed call hears about
// its arguments first; the workspace id then passes the runner identifier rules, and only the
// checked value is sent on.
void desktop_request_command(CommandCall call, BridgePlace place) {
  auto host = runner_host_for(call);
  if (!host) return;
  const auto path = arg_string(call, "path");
  if (!path) return (void)call.reply.reject(path.error());
  const auto method = arg_string(call, "method");
  if (!method) return (void)call.reply.reject(method.error());
  const auto body = arg_optional_value(call, "body");
  if (!body) return (void)call.reply.reject(body.error());
  const auto workspace_arg = arg_string(call, "workspaceId");
  if (!workspace_arg) return (void)call.reply.reject(workspace_arg.error());
  if (auto checked = require_studio_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  const auto workspace_id = validate_runner_id(*workspace_arg);
  if (!workspace_id) return (void)call.reply.reject(workspace_id.error());

  // Stays null unless the stored studio selection names this same workspace, so a request for
  // another workspace reaches the bridge with no profile rather than failing.
  Json profile_id = nullptr;
  {
    auto selection = host->studio_selection.lock();
    // A selection lock that cannot be taken rejects the call instead of sending it without a
    // profile.
    if (!selection) return (void)call.reply.reject(std::string(kProfileSelectionUnavailable));
    if (**selection && (**selection)->workspace_id == *workspace_id) profile_id = (**selection)->profile_id;
  }
  const std::string extension_dir = path_text_lossy(host->extension_dir);
  // Decided here from the path, method and body as the page sent them, and carried into the job by
  // value.
  const bool connector_request = is_connector_request(*path, *method, *body);

  // The session comes from the calling webview's own cookies for the service URL; unreadable
  // cookies or a missing session cookie reject the call before anything reaches the bridge.
  const auto cookies = call.webview->cookies_for_url(service_cookie_url());
  if (!cookies) return (void)call.reply.reject(std::string(kLoginStateUnreadable));
  auto session = session_cookie_payload(pick_session_cookie(*cookies));
  if (!session) return (void)call.reply.reject(session.error());

  Json input{{"body", *body},
             {"extensionDir", extension_dir},
             {"method", *method},
             {"path", *path},
             {"profileId", std::move(profile_id)},
             {"session", std::move(*session)},
             {"workspaceId", *workspace_id}};
  // The job captures host and input by value and runs in the place this call took in the bridge
  // line; the relay's text goes back to the page unchanged as JsonText.
  answer_with_bridge_job(call, host, std::move(place), [host, input = std::move(input), connector_request]() mutable -> CommandAnswer {
    auto relayed = relay_desktop_request(*host, std::move(input), connector_request);
    if (!relayed) return std::unexpected(std::move(relayed.error()));
    return JsonText{std::move(*relayed)};
  });
}

}  // namespace quorvel
