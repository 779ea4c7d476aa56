#pragma once

// The tail of every started command: hand exactly one job to the blocking
// pool, then answer the page once with its outcome. The task's worker is free
// while the job runs.

#include <functional>
#include <memory>

#include "platform/command.h"
#include "platform/task_runtime.h"

namespace quorvel {

// The runtime registered as the application's shared state.
std::shared_ptr<TaskRuntime> runtime_of(App& app);

// Resolves the call with null when `outcome` holds, else rejects it with its message.
void answer_status(const CommandCall& call, const Status& outcome);

// Runs `job` on the blocking pool and answers the call with its outcome.
void answer_with_job(const CommandCall& call, std::function<CommandAnswer()> job);

// Runs `job` on the blocking pool, then `then` on a worker with its outcome;
// `then` must answer the call.
template <class T>
void run_job_then(const CommandCall& call, std::function<Result<T>()> job, std::function<void(Result<T>)> then) {
  auto runtime = runtime_of(*call.app);
  if (!runtime) {
    call.reply.reject("Task runtime is unavailable");
    return;
  }
  runtime->run_blocking<T>(std::move(job), std::move(then));
}

}  // namespace quorvel
