// Closes the service views and tells the bridge to close its login browser.

#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"
#include "main/service_views.h"
#include "runner/runner_request.h"

namespace quorvel {

void runner_close_login_command(CommandCall call, BridgePlace place) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) {
    call.reply.reject(checked.error());
    return;
  }
  // The service views close on this call before the bridge job is queued: if closing fails the
  // bridge is never told, and if the bridge then fails the views stay closed.
  if (auto closed = close_service_views(*call.app); !closed) {
    call.reply.reject(closed.error());
    return;
  }
  answer_with_bridge_job(call, host, std::move(place), [host]() -> CommandAnswer {
    if (auto sent = send_close_login(*host); !sent) return std::unexpected(sent.error());
    // On success the page gets null.
    return answer_json(Json(nullptr));
  });
}

}  // namespace quorvel
