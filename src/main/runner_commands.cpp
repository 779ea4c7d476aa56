// The runner commands whose whole work is one bridge operation with no input.

#include "main/caller_checks.h"
#include "main/command_bodies.h"
#include "main/command_frame.h"
#include "main/runner_job.h"
#include "main/service_views.h"
#include "runner/runner_request.h"

namespace quorvel {
namespace {

// When runner_host_for yields no host, this returns without using call.reply; the caller check
// comes before the bridge operation, whose input is an empty object.
void simple_bridge_command(CommandCall call, std::string operation) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) {
    call.reply.reject(checked.error());
    return;
  }
  answer_with_bridge_operation(call, std::move(host), std::move(operation), Json::object());
}

}  // namespace

void runner_setup_command(CommandCall call) { simple_bridge_command(std::move(call), "setup"); }

void runner_chrome_profiles_command(CommandCall call) { simple_bridge_command(std::move(call), "chrome-profiles"); }

void runner_close_login_command(CommandCall call) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) {
    call.reply.reject(checked.error());
    return;
  }
  // The service views are closed here, under their own lock, before the job starts; if closing
  // fails, nothing is sent to the bridge.
  if (auto closed = close_service_views(*call.app); !closed) {
    call.reply.reject(closed.error());
    return;
  }
  answer_with_job(call, [host = std::move(host)]() -> CommandAnswer {
    if (auto sent = send_close_login(*host); !sent) return std::unexpected(sent.error());
    // A successful close is answered with JSON null.
    return answer_json(Json(nullptr));
  });
}

}  // namespace quorvel
