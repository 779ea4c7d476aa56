/*
 * The update command decodes its optional install flag, requires a launcher caller, and is then
 * refused.
 */
#include "main/command_bodies.h"
#include "main/pending_command.h"

namespace quorvel {

void update_app_command(CommandCall call) {
  refuse_pending_command(call, {{"install", ArgKind::optional_boolean}}, CallerRule::launcher);
}

}  // namespace quorvel
