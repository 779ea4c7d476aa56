#include "main/command_bodies.h"
#include "main/pending_command.h"

namespace quorvel {

void runner_setup_command(CommandCall call) { refuse_pending_command(call, {}, CallerRule::launcher); }
void runner_chrome_profiles_command(CommandCall call) { refuse_pending_command(call, {}, CallerRule::launcher); }
void runner_close_login_command(CommandCall call) { refuse_pending_command(call, {}, CallerRule::launcher); }
void runner_check_command(CommandCall call) {
  refuse_pending_command(call, {{"input", ArgKind::record}}, CallerRule::launcher);
}
void runner_naver_command(CommandCall call) {
  refuse_pending_command(call, {{"input", ArgKind::record}, {"inspect", ArgKind::boolean}}, CallerRule::launcher);
}
void runner_connect_command(CommandCall call) {
  refuse_pending_command(call, {{"input", ArgKind::record}}, CallerRule::launcher);
}
void runner_revoke_connector_command(CommandCall call) {
  refuse_pending_command(call, {{"input", ArgKind::record}}, CallerRule::launcher);
}

}  // namespace quorvel
