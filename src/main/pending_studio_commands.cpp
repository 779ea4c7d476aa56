#include "main/command_bodies.h"
#include "main/pending_command.h"

namespace quorvel {

void open_studio_command(CommandCall call) {
  refuse_pending_command(call,
                         {{"development", ArgKind::optional_boolean},
                          {"workspaceId", ArgKind::optional_string},
                          {"profileId", ArgKind::optional_string}},
                         CallerRule::launcher);
}
void reload_studio_command(CommandCall call) { refuse_pending_command(call, {}, CallerRule::launcher); }
void update_app_command(CommandCall call) {
  refuse_pending_command(call, {{"install", ArgKind::optional_boolean}}, CallerRule::launcher);
}

}  // namespace quorvel
