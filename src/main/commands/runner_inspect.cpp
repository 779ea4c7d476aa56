// Imports the session of the sign-in view into the bridge once the service has signed in.

#include "config/view_labels.h"
#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"
#include "main/service_views.h"
#include "platform/arg_decoding.h"
#include "runner/identifier_rules.h"
#include "runner/login_session.h"
#include "runner/runner_request.h"
#include "runner/service_session.h"

namespace quorvel {

// Checks run in order: host, profile argument, launcher caller, id validity, then an open login
// view. Any refusal returns before `place` is filled, so the reserved bridge place is given up and
// not held.
void runner_inspect_command(CommandCall call, BridgePlace place) {
  auto host = runner_host_for(call);
  if (!host) return;
  const auto profile_arg = arg_string(call, "profileId");
  if (!profile_arg) return (void)call.reply.reject(profile_arg.error());
  if (auto checked = require_launcher_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  auto profile_id = validate_runner_id(*profile_arg);
  if (!profile_id) return (void)call.reply.reject(profile_id.error());
  auto login_view = call.app->get_webview(std::string(kServiceLoginLabel));
  if (!login_view) return (void)call.reply.reject(std::string(kLoginNotStarted));
  // The line waits at this call's place while the cookie is read.
  auto session = read_login_session(*login_view);
  if (!session) return (void)call.reply.reject(session.error());
  // An empty session means no sign-in yet. The call then answers with the pending answer rather
  // than an error, and no bridge work is queued.
  if (!*session) return (void)call.reply.resolve(pending_answer());
  // The import holds the call's bridge place. The follow-up runs on a worker afterwards because it
  // closes and focuses views, which must not hold up the bridge line. The session is captured by
  // copy in both lambdas.
  run_bridge_job_then<Json, RunnerFailure>(
      call, host, std::move(place),
      [host, session = **session, id = *profile_id] { return import_login_session(*host, session, id); },
      [call, login_view, session = **session](std::expected<Json, RunnerFailure> imported) {
        // Only a settled import closes the login view and returns focus to the calling view. A
        // pending outcome leaves the login view open.
        auto outcome = settle_login_import(*login_view, session, std::move(imported));
        if (!outcome) return (void)call.reply.reject(outcome.error());
        if (is_pending_answer(*outcome)) return (void)call.reply.resolve(*outcome);
        if (auto closed = login_view->close(); !closed) return (void)call.reply.reject(closed.error());
        if (auto focused = call.webview->set_focus(); !focused) return (void)call.reply.reject(focused.error());
        call.reply.resolve(*outcome);
      });
}

}  // namespace quorvel
