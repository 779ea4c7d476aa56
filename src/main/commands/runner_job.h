#pragma once

// Pieces shared by the runner command bodies.

#include <memory>
#include <string>

#include "platform/command.h"
#include "runner/runner_host.h"

namespace quorvel {

// The registered RunnerHost; rejects the call when there is none.
std::shared_ptr<RunnerHost> runner_host_for(const CommandCall& call);

// Hands one bridge operation to the blocking pool and answers the call with its result.
void answer_with_bridge_operation(const CommandCall& call, std::shared_ptr<RunnerHost> host, std::string operation,
                                  Json input);

// The launcher check, then one bridge operation with no input.
void launcher_bridge_command(CommandCall call, std::string operation);

}  // namespace quorvel
