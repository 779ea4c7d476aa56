/*
 * Answers commands: answer_status turns a Status into null or a rejection, and answer_with_job
 * runs a job off the worker and answers with its outcome.
 */
#include "main/command_frame.h"

namespace quorvel {

std::shared_ptr<TaskRuntime> runtime_of(App& app) { return app.state<TaskRuntime>(); }

void answer_status(const CommandCall& call, const Status& outcome) {
  if (outcome) {
    call.reply.resolve(Json(nullptr));
  } else {
    call.reply.reject(outcome.error());
  }
}

void answer_with_job(const CommandCall& call, std::function<CommandAnswer()> job) {
  // The reply is copied into the completion callback so it can answer after this call has
  // returned.
  Reply reply = call.reply;
  run_job_then<JsonText>(
      call, [job = std::move(job)]() -> Result<JsonText> { return job(); },
      [reply](Result<JsonText> outcome) { reply.answer(std::move(outcome)); });
}

}  // namespace quorvel
