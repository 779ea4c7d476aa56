#pragma once

// Pieces shared by the runner command bodies. A command that uses the bridge
// is given its place in the bridge line when its call arrives; what it does
// first (decoding, checks, reading cookies) never moves that place, and a call
// refused on the way gives it up.

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "main/command_frame.h"
#include "platform/command.h"
#include "platform/job_queue.h"
#include "runner/line_protocol.h"
#include "runner/runner_host.h"

namespace quorvel {

// The registered RunnerHost; rejects the call when there is none.
std::shared_ptr<RunnerHost> runner_host_for(const CommandCall& call);

// A bridge line's place taken now, for a body that runs later.
using BridgePlace = JobQueue::Place;

// `job`'s outcome, or the description of how it ended abnormally.
template <class T, class E>
std::expected<T, E> guarded_outcome(const std::function<std::expected<T, E>()>& job) {
  try {
    return job();
  } catch (const std::exception& error) {
    return std::unexpected(E{std::string("blocking job failed: ") + error.what()});
  } catch (...) {
    return std::unexpected(E{std::string("blocking job failed: unknown fault")});
  }
}

// Fills `place` with `job`; `deliver` gets its outcome, or the refusal when
// the line is closed first. A job that fails after the line was closed failed
// because the program is ending (its bridge was killed): its caller hears that.
template <class T, class E>
void fill_bridge_place(std::shared_ptr<RunnerHost> host, BridgePlace place,
                       std::type_identity_t<std::function<std::expected<T, E>()>> job,
                       std::type_identity_t<std::function<void(std::expected<T, E>)>> deliver) {
  place.fill({[host = std::move(host), job = std::move(job), deliver] {
                auto outcome = guarded_outcome<T, E>(job);
                if (!outcome && host->bridge_queue.stopped()) outcome = std::unexpected(E{std::string(kBridgeClosing)});
                deliver(std::move(outcome));
              },
              [deliver](std::string why) { deliver(std::unexpected(E{std::move(why)})); }});
}

// Runs `job` at `place` in the bridge line and answers the call with its
// outcome. The job holds the bridge for as long as it runs, and must not wait
// on the window.
void answer_with_bridge_job(const CommandCall& call, std::shared_ptr<RunnerHost> host, BridgePlace place,
                            std::function<CommandAnswer()> job);

// Runs `job` at `place` like answer_with_bridge_job, then `then` on a worker
// with its outcome; `then` must answer the call. What comes after the bridge
// work (window requests, the answer) thus never holds the line up, and may
// wait on the window. A failure is built from its text (`E{text}`).
template <class T, class E = std::string>
void run_bridge_job_then(const CommandCall& call, std::shared_ptr<RunnerHost> host, BridgePlace place,
                         std::type_identity_t<std::function<std::expected<T, E>()>> job,
                         std::type_identity_t<std::function<void(std::expected<T, E>)>> then) {
  using Outcome = std::expected<T, E>;
  auto runtime = runtime_of(*call.app);
  if (!runtime) return (void)call.reply.reject("Task runtime is unavailable");
  auto after = std::make_shared<std::function<void(Outcome)>>(std::move(then));
  fill_bridge_place<T, E>(std::move(host), std::move(place), std::move(job), [runtime, after](Outcome outcome) {
    auto boxed = std::make_shared<Outcome>(std::move(outcome));
    runtime->spawn([after, boxed] { (*after)(std::move(*boxed)); });
  });
}

// One bridge operation at `place`, its result text passed on as it came.
void answer_with_bridge_operation(const CommandCall& call, std::shared_ptr<RunnerHost> host, BridgePlace place,
                                  std::string operation, Json input);

// The launcher check, then one bridge operation with no input.
void launcher_bridge_command(CommandCall call, BridgePlace place, std::string operation);

}  // namespace quorvel
