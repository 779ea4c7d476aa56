#include "main/commands/runner_job.h"

#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "runner/runner_request.h"

namespace quorvel {

std::shared_ptr<RunnerHost> runner_host_for(const CommandCall& call) {
  auto host = call.app->state<RunnerHost>();
  if (!host) call.reply.reject("Runner host is unavailable");
  return host;
}

void answer_with_bridge_job(const CommandCall& call, RunnerHost& host, std::function<CommandAnswer()> job) {
  Reply reply = call.reply;
  host.bridge_queue.submit({[reply, job = std::move(job)] {
                              try {
                                reply.answer(job());
                              } catch (const std::exception& error) {
                                reply.reject(std::string("blocking job failed: ") + error.what());
                              } catch (...) {
                                reply.reject("blocking job failed: unknown fault");
                              }
                            },
                            [reply](std::string why) { reply.reject(std::move(why)); }});
}

void answer_with_bridge_operation(const CommandCall& call, std::shared_ptr<RunnerHost> host, std::string operation,
                                  Json input) {
  RunnerHost& queue_owner = *host;
  answer_with_bridge_job(
      call, queue_owner,
      [host = std::move(host), operation = std::move(operation), input = std::move(input)]() mutable -> CommandAnswer {
        // Nothing here reads the result: its text goes on to the page as it came.
        auto result = runner_request_text(*host, operation, std::move(input));
        if (!result) return std::unexpected(std::move(result.error()));
        return JsonText{std::move(*result)};
      });
}

void launcher_bridge_command(CommandCall call, std::string operation) {
  auto host = runner_host_for(call);
  if (!host) return;
  if (auto checked = require_launcher_caller(*call.webview); !checked) {
    call.reply.reject(checked.error());
    return;
  }
  answer_with_bridge_operation(call, std::move(host), std::move(operation), Json::object());
}

}  // namespace quorvel
