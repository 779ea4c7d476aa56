// Installs the Chromium build the bridge drives, through the Playwright tool.

#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"
#include "runner/chromium_install.h"

namespace quorvel {

// Once the launcher caller passes, a job answers off the calling thread. On success the install
// result is wrapped as JSON; on failure its error text becomes the rejection.
void runner_install_browser_command(CommandCall call) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  answer_with_job(call, [host]() -> CommandAnswer {
    auto installed = install_chromium(*host);
    if (!installed) return std::unexpected(installed.error());
    return answer_json(Json(*installed));
  });
}

}  // namespace quorvel
