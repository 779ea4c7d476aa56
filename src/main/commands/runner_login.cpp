// Opens the service sign-in view, signed out first when the page asks for a fresh login.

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
namespace {

// Removes the stored service login so the login view starts signed out.
Status delete_session_cookies(WebView& caller) {
  // Only cookies for the service URL are listed, and of those only the ones recognised as session
  // cookies are deleted. The first failed delete stops the loop and its error is returned;
  // deletions made before it stay done.
  const auto cookies = caller.cookies_for_url(service_cookie_url());
  if (!cookies) return fail(cookies.error());
  for (const auto& cookie : *cookies) {
    if (!is_service_session_cookie(cookie)) continue;
    if (auto deleted = caller.delete_cookie(cookie); !deleted) return deleted;
  }
  return {};
}

}  // namespace

void runner_login_command(CommandCall call, BridgePlace place) {
  auto host = runner_host_for(call);
  if (!host) return;
  const auto profile_id = arg_string(call, "profileId");
  if (!profile_id) return (void)call.reply.reject(profile_id.error());
  const auto fresh = arg_optional_bool(call, "fresh");
  if (!fresh) return (void)call.reply.reject(fresh.error());
  if (auto checked = require_launcher_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  if (auto valid = validate_runner_id(*profile_id); !valid) return (void)call.reply.reject(valid.error());
  // Cookies are deleted before any bridge work is queued, so the view opened afterwards starts
  // signed out. A failed delete refuses the call and gives up the place.
  if (*fresh == true) {
    if (auto deleted = delete_session_cookies(*call.webview); !deleted) return (void)call.reply.reject(deleted.error());
  }
  // The bridge is first told to close its login. The worker opens the service view only after that
  // send succeeded.
  run_bridge_job_then<Unit>(
      call, host, std::move(place),
      [host]() -> Result<Unit> {
        if (auto sent = send_close_login(*host); !sent) return fail(sent.error());
        return Unit{};
      },
      [call](Result<Unit> closed) {
        if (!closed) return (void)call.reply.reject(closed.error());
        if (auto opened = open_service_view(*call.app, false, true, std::nullopt); !opened) {
          return (void)call.reply.reject(opened.error());
        }
        // The answer reports that the view was opened, not that sign-in finished.
        // runner_inspect_command imports the session later.
        call.reply.resolve(Json{{"status", "login_opened"}});
      });
}

}  // namespace quorvel
