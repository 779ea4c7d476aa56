#pragma once

// Pieces shared by the runner command bodies.

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "main/command_frame.h"
#include "platform/command.h"
#include "runner/runner_host.h"

namespace quorvel {

// The registered RunnerHost; rejects the call when there is none.
std::shared_ptr<RunnerHost> runner_host_for(const CommandCall& call);

// Queues `job` in the host's bridge queue and answers the call with its
// outcome; a job refused at exit answers with the refusal. The job holds the
// bridge for as long as it runs, and must not wait on the window.
void answer_with_bridge_job(const CommandCall& call, RunnerHost& host, std::function<CommandAnswer()> job);

// Queues `job` in the host's bridge queue like answer_with_bridge_job, then
// runs `then` on a worker with its outcome, or with the refusal when the
// queue is closed first; `then` must answer the call. What comes after the
// bridge work (window requests, the answer) thus never holds the line up,
// and may wait on the window. A failure is built from its text (`E{text}`).
template <class T, class E = std::string>
void run_bridge_job_then(const CommandCall& call, RunnerHost& host,
                         std::type_identity_t<std::function<std::expected<T, E>()>> job,
                         std::type_identity_t<std::function<void(std::expected<T, E>)>> then) {
  using Outcome = std::expected<T, E>;
  auto runtime = runtime_of(*call.app);
  if (!runtime) return (void)call.reply.reject("Task runtime is unavailable");
  auto after = std::make_shared<std::function<void(Outcome)>>(std::move(then));
  auto hand_on = [runtime, after](Outcome outcome) {
    auto boxed = std::make_shared<Outcome>(std::move(outcome));
    runtime->spawn([after, boxed] { (*after)(std::move(*boxed)); });
  };
  host.bridge_queue.submit({[job = std::move(job), hand_on] {
                              try {
                                hand_on(job());
                              } catch (const std::exception& error) {
                                hand_on(std::unexpected(E{std::string("blocking job failed: ") + error.what()}));
                              } catch (...) {
                                hand_on(std::unexpected(E{std::string("blocking job failed: unknown fault")}));
                              }
                            },
                            [hand_on](std::string why) { hand_on(std::unexpected(E{std::move(why)})); }});
}

// One bridge operation through the bridge queue, its result text passed on as it came.
void answer_with_bridge_operation(const CommandCall& call, std::shared_ptr<RunnerHost> host, std::string operation,
                                  Json input);

// The launcher check, then one bridge operation with no input.
void launcher_bridge_command(CommandCall call, std::string operation);

}  // namespace quorvel
