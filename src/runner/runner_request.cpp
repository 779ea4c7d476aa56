#include "runner/runner_request.h"

#include <algorithm>
#include <chrono>

#include "config/origins.h"
#include "runner/bridge_process.h"
#include "runner/line_protocol.h"

namespace quorvel {
namespace {

// Never shown to a page: every bridge operation of the program runs as a job of
// the bridge queue.
inline constexpr std::string_view kOutsideBridgeQueue = "Runner request made outside the bridge queue";

inline constexpr std::string_view kReplyTimedOut =
    "자동화 연결 응답이 지연되어 브라우저 작업을 중단했습니다. 다시 시도해 주세요.";

// A running bridge started for this origin, or a fresh one.
Status ensure_bridge(const RunnerHost& host, std::unique_ptr<RunnerBridge>& stored) {
  if (stored) {
    auto ended = stored->child.try_wait();
    if (!ended) return fail(ended.error());
    // A bridge killed outright has ended its output before it can be reaped,
    // and one whose output ended on an error can answer nothing more: writing
    // to either would fail the next operation instead of starting anew.
    const bool output_ended = stored->replies && stored->replies->spent();
    if (!*ended && !output_ended && stored->origin == SERVICE_ORIGIN) return {};
    if (output_ended) kill_bridge(*stored);
    shutdown_bridge(*stored);
  }
  auto started = spawn_bridge(host);
  if (!started) return fail(started.error());
  stored = std::move(*started);
  return {};
}

std::unexpected<RunnerFailure> failed(std::string message) {
  return std::unexpected(RunnerFailure{std::move(message), {}});
}

// The bridge is killed and forgotten; the next operation starts a new one.
std::unexpected<RunnerFailure> time_out(std::unique_ptr<RunnerBridge>& stored) {
  std::unique_ptr<RunnerBridge> timed_out = std::move(stored);
  kill_bridge(*timed_out);
  return failed(std::string(kReplyTimedOut));
}

std::expected<std::string, RunnerFailure> runner_request_text_with_code(RunnerHost& host, std::string_view operation,
                                                                        Json input) {
  // The queue's jobs are the only way in, so no thread ever waits for its turn.
  if (!host.bridge_queue.running_here()) return failed(std::string(kOutsideBridgeQueue));
  auto guard = host.bridge.lock();
  if (!guard) return failed(std::string(kRunnerHostLockFailed));
  auto& stored = **guard;
  if (auto ready = ensure_bridge(host, stored); !ready) return failed(ready.error());
  RunnerBridge& bridge = *stored;

  const std::string id = take_request_id(bridge.next_id);
  std::string line = serialize_request(id, operation, std::move(input));
  if (line.size() > RUNNER_INPUT_LIMIT) return failed(std::string(kInputTooLarge));
  if (!bridge.stdin) return failed(std::string(kBridgeClosing));
  line.push_back('\n');
  // From the first byte written to the reply, the output is this operation's.
  // It is held apart from the bridge, which a time-out discards.
  BridgeOutput::Reading output(bridge.replies);
  // Writing and waiting share one budget, so a bridge that reads slowly, or
  // writes without end, cannot hold the lock for longer than one reply limit.
  // The bridge's input is non-blocking: a bridge that stopped reading must not
  // hold the lock, and with it the application's exit, for ever.
  const auto deadline = std::chrono::steady_clock::now() + host.limits.reply_timeout;
  auto written = write_request(bridge.stdin->get(), output, line, deadline);
  if (!written) return failed(written.error());
  if (!*written) return time_out(stored);

  bridge.pending_id = id;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto reply = wait_reply_text(output, id, std::max(left, std::chrono::milliseconds(0)));
  if (!reply && reply.error().code == ReplyFailure::Code::timed_out) return time_out(stored);
  bridge.pending_id.reset();
  if (!reply)
    return std::unexpected(RunnerFailure{std::move(reply.error().text), std::move(reply.error().bridge_code)});
  return std::move(*reply);
}

}  // namespace

Result<std::string> runner_request_text(RunnerHost& host, std::string_view operation, Json input) {
  auto text = runner_request_text_with_code(host, operation, std::move(input));
  if (!text) return fail(std::move(text.error().message));
  return std::move(*text);
}

std::expected<Json, RunnerFailure> runner_request_with_code(RunnerHost& host, std::string_view operation, Json input) {
  auto text = runner_request_text_with_code(host, operation, std::move(input));
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = parse_result_text(*text);
  if (!parsed) return failed(std::move(parsed.error()));
  return std::move(*parsed);
}

Result<Json> runner_request(RunnerHost& host, std::string_view operation, Json input) {
  auto result = runner_request_with_code(host, operation, std::move(input));
  if (!result) return fail(std::move(result.error().message));
  return std::move(*result);
}

Status send_close_login(RunnerHost& host) {
  auto done = runner_request(host, "close-login", Json::object());
  if (!done) return fail(done.error());
  return {};
}

}  // namespace quorvel
