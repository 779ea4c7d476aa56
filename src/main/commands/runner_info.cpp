// The device identifier and whether the bridge's Chromium build is in place.

#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"
#include "runner/chromium_install.h"

namespace quorvel {

void runner_info_command(CommandCall call) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  answer_with_job(call, [host]() -> CommandAnswer {
    OrderedJson info = OrderedJson::object();
    info["deviceId"] = host->device_id;
    info["browserInstalled"] = has_chromium_build(host->browsers_dir);
    return answer_json(info);
  });
}

}  // namespace quorvel
