#pragma once

// The bodies of the twenty page commands, each in the file named after its
// command (runner_connect in runner_connect.cpp). Each decodes its own
// arguments, checks its caller and answers exactly once; the command table
// says where each one runs.

#include <string_view>

#include "platform/command.h"
#include "platform/job_queue.h"

namespace quorvel {

// Answered in place on the UI thread.
void app_info_command(CommandCall call);
void focus_studio_command(CommandCall call);

// Run in arrival order (the dispatcher queues them).
void feedback_note_command(CommandCall call);

// Started as tasks on the runtime.
void open_studio_command(CommandCall call);
void reload_studio_command(CommandCall call);
void update_app_command(CommandCall call);

void runner_info_command(CommandCall call);
void runner_install_browser_command(CommandCall call);
void runner_install_connector_command(CommandCall call);

// Started as tasks that hold the place in the bridge line their call was
// given when it arrived.
void runner_setup_command(CommandCall call, JobQueue::Place place);
void runner_chrome_profiles_command(CommandCall call, JobQueue::Place place);
void runner_close_login_command(CommandCall call, JobQueue::Place place);
void runner_login_command(CommandCall call, JobQueue::Place place);
void runner_inspect_command(CommandCall call, JobQueue::Place place);
void runner_check_command(CommandCall call, JobQueue::Place place);
void runner_naver_command(CommandCall call, JobQueue::Place place);
void runner_connect_command(CommandCall call, JobQueue::Place place);
void runner_revoke_connector_command(CommandCall call, JobQueue::Place place);
void runner_connector_setup_command(CommandCall call, JobQueue::Place place);
void desktop_request_command(CommandCall call, JobQueue::Place place);

// The app_info answer, members in declared order.
Result<OrderedJson> app_info_answer(App& app, std::string_view platform);

}  // namespace quorvel
