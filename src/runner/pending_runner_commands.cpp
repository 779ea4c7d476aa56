#include "main/command_bodies.h"
#include "main/pending_command.h"

namespace quorvel {

void runner_info_command(CommandCall call) { refuse_pending_command(call, {}, CallerRule::launcher); }
void runner_install_browser_command(CommandCall call) { refuse_pending_command(call, {}, CallerRule::launcher); }
void runner_login_command(CommandCall call) {
  refuse_pending_command(call, {{"profileId", ArgKind::string}, {"fresh", ArgKind::optional_boolean}},
                         CallerRule::launcher);
}
void runner_inspect_command(CommandCall call) {
  refuse_pending_command(call, {{"profileId", ArgKind::string}}, CallerRule::launcher);
}
void runner_install_connector_command(CommandCall call) { refuse_pending_command(call, {}, CallerRule::launcher); }
void runner_connector_setup_command(CommandCall call) {
  refuse_pending_command(call, {{"chromeProfileId", ArgKind::string}, {"nonce", ArgKind::optional_string}},
                         CallerRule::launcher);
}
void desktop_request_command(CommandCall call) {
  refuse_pending_command(call,
                         {{"path", ArgKind::string},
                          {"method", ArgKind::string},
                          {"body", ArgKind::optional_value},
                          {"workspaceId", ArgKind::string}},
                         CallerRule::studio);
}

}  // namespace quorvel
