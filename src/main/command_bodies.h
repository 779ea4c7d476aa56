#pragma once

// The bodies of the started commands. Each runs as a task on the runtime,
// decodes its own arguments, checks its caller and answers exactly once.

#include "platform/command.h"

namespace quorvel {

void open_studio_command(CommandCall call);
void reload_studio_command(CommandCall call);
void update_app_command(CommandCall call);

void runner_info_command(CommandCall call);
void runner_install_browser_command(CommandCall call);
void runner_setup_command(CommandCall call);
void runner_chrome_profiles_command(CommandCall call);
void runner_close_login_command(CommandCall call);
void runner_login_command(CommandCall call);
void runner_inspect_command(CommandCall call);
void runner_check_command(CommandCall call);
void runner_naver_command(CommandCall call);
void runner_connect_command(CommandCall call);
void runner_revoke_connector_command(CommandCall call);
void runner_install_connector_command(CommandCall call);
void runner_connector_setup_command(CommandCall call);
void desktop_request_command(CommandCall call);

}  // namespace quorvel
