#pragma once

#include <memory>

#include "platform/command.h"
#include "runner/runner_host.h"

namespace quorvel {

// The registered RunnerHost; rejects the call when the setup hook never
// registered one, so the page is not left waiting.
inline std::shared_ptr<RunnerHost> command_host(const CommandCall& call) {
  auto host = call.app ? call.app->state<RunnerHost>() : nullptr;
  if (!host) call.reply.reject("Runner host is unavailable");
  return host;
}

}  // namespace quorvel
