// Writes the Chrome connector's launcher script and host manifest.

#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"
#include "runner/connector_install.h"

namespace quorvel {

// This has the same shape as the browser install. After the launcher check, a job writes the
// connector files and answers with installation_json of the result, or rejects with the install
// error.
void runner_install_connector_command(CommandCall call) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  answer_with_job(call, [host]() -> CommandAnswer {
    const auto installation = install_chrome_connector(*host);
    if (!installation) return std::unexpected(installation.error());
    return answer_json(installation_json(*installation));
  });
}

}  // namespace quorvel
