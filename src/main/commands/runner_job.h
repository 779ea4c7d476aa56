#pragma once

// Pieces shared by the runner command bodies.

#include <functional>
#include <memory>
#include <string>

#include "platform/command.h"
#include "runner/runner_host.h"

namespace quorvel {

// The registered RunnerHost; rejects the call when there is none.
std::shared_ptr<RunnerHost> runner_host_for(const CommandCall& call);

// Queues `job` in the host's bridge queue and answers the call with its
// outcome; a job refused at exit answers with the refusal. The job holds the
// bridge for as long as it runs, and must not wait on the window.
void answer_with_bridge_job(const CommandCall& call, RunnerHost& host, std::function<CommandAnswer()> job);

// One bridge operation through the bridge queue, its result text passed on as it came.
void answer_with_bridge_operation(const CommandCall& call, std::shared_ptr<RunnerHost> host, std::string operation,
                                  Json input);

// The launcher check, then one bridge operation with no input.
void launcher_bridge_command(CommandCall call, std::string operation);

}  // namespace quorvel
