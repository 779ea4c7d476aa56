// Reloads the studio, or opens it when it is not open.

#include "config/view_labels.h"
#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/service_views.h"

namespace quorvel {
namespace {

Status reload_studio(const CommandCall& call) {
  if (auto checked = require_launcher_caller(*call.webview); !checked) return checked;
  auto studio = call.app->get_webview(std::string(kStudioLabel));
  if (!studio) return open_studio_view(*call.app, false, std::nullopt);
  if (auto reloaded = studio->reload(); !reloaded) return reloaded;
  return studio->set_focus();
}

}  // namespace

void reload_studio_command(CommandCall call) { answer_status(call, reload_studio(call)); }

}  // namespace quorvel
