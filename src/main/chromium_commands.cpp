/*
 * Launcher-only commands about the runner's browser build. Each checks the caller before any
 * blocking work starts, then runs its body as a job on the blocking pool through answer_with_job;
 * the host is captured by copy into the job.
 */
#include "main/caller_checks.h"
#include "main/command_bodies.h"
#include "main/command_frame.h"
#include "main/runner_job.h"
#include "runner/chromium_install.h"

namespace quorvel {

void runner_info_command(CommandCall call) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  answer_with_job(call, [host]() -> CommandAnswer {
    OrderedJson info = OrderedJson::object();
    info["deviceId"] = host->device_id;
    // Reports only whether a build is present in browsers_dir, nothing about its version.
    info["browserInstalled"] = has_chromium_build(host->browsers_dir);
    return answer_json(info);
  });
}

void runner_install_browser_command(CommandCall call) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  answer_with_job(call, [host]() -> CommandAnswer {
    auto installed = install_chromium(*host);
    // An install failure rejects the call with the installer's own message.
    if (!installed) return std::unexpected(installed.error());
    return answer_json(Json(*installed));
  });
}

}  // namespace quorvel
