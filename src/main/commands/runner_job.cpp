/*
 * These helpers tie a command call to the runner host and its bridge line. runner_host_for fetches
 * the shared host, and answer_with_bridge_job fills the reserved place with a job whose outcome
 * goes straight into the reply. answer_with_bridge_operation builds such a job from one named
 * bridge request. launcher_bridge_command is the whole body for input-less operations once the
 * launcher caller check passes.
 */
#include "main/commands/runner_job.h"

#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "runner/runner_request.h"

namespace quorvel {

std::shared_ptr<RunnerHost> runner_host_for(const CommandCall& call) {
  auto host = call.app->state<RunnerHost>();
  // Callers only need to return on an empty result, because the rejection has already been sent
  // here.
  if (!host) call.reply.reject("Runner host is unavailable");
  return host;
}

void answer_with_bridge_job(const CommandCall& call, std::shared_ptr<RunnerHost> host, BridgePlace place,
                            std::function<CommandAnswer()> job) {
  fill_bridge_place<JsonText, std::string>(std::move(host), std::move(place), std::move(job),
                                           [reply = call.reply](CommandAnswer outcome) { reply.answer(std::move(outcome)); });
}

void answer_with_bridge_operation(const CommandCall& call, std::shared_ptr<RunnerHost> host, BridgePlace place,
                                  std::string operation, Json input) {
  answer_with_bridge_job(
      call, host, std::move(place),
      [host, operation = std::move(operation), input = std::move(input)]() mutable -> CommandAnswer {
        // Nothing here reads the result: its text goes on to the page as it came.
        auto result = runner_request_text(*host, operation, std::move(input));
        if (!result) return std::unexpected(std::move(result.error()));
        return JsonText{std::move(*result)};
      });
}

void launcher_bridge_command(CommandCall call, BridgePlace place, std::string operation) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) {
    call.reply.reject(checked.error());
    return;
  }
  answer_with_bridge_operation(call, std::move(host), std::move(place), std::move(operation), Json::object());
}

}  // namespace quorvel
