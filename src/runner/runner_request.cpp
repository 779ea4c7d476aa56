#include "runner/runner_request.h"

#include <unistd.h>

#include <cerrno>

#include "main/origins.h"
#include "platform/os_error.h"
#include "runner/bridge_process.h"
#include "runner/line_protocol.h"

namespace quorvel {
namespace {

inline constexpr std::string_view kReplyTimedOut =
    "자동화 연결 응답이 지연되어 브라우저 작업을 중단했습니다. 다시 시도해 주세요.";

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// A running bridge started for this origin, or a fresh one.
Status ensure_bridge(const RunnerHost& host, std::unique_ptr<RunnerBridge>& stored) {
  if (stored) {
    auto ended = stored->child.try_wait();
    if (!ended) return fail(ended.error());
    if (!*ended && stored->origin == SERVICE_ORIGIN) return {};
    shutdown_bridge(*stored);
  }
  auto started = spawn_bridge(host);
  if (!started) return fail(started.error());
  stored = std::move(*started);
  return {};
}

}  // namespace

Result<Json> runner_request(RunnerHost& host, std::string_view operation, Json input) {
  auto guard = host.bridge.lock();
  if (!guard) return fail(std::string(kRunnerHostLockFailed));
  auto& stored = **guard;
  if (auto ready = ensure_bridge(host, stored); !ready) return fail(ready.error());
  RunnerBridge& bridge = *stored;

  const std::string id = take_request_id(bridge.next_id);
  std::string line = serialize_request(id, operation, std::move(input));
  if (line.size() > RUNNER_INPUT_LIMIT) return fail(std::string(kInputTooLarge));
  if (!bridge.stdin) return fail(std::string(kBridgeClosing));
  line.push_back('\n');
  if (auto written = write_all(bridge.stdin->get(), line); !written) return fail(written.error());

  bridge.pending_id = id;
  auto reply = wait_reply(*bridge.replies, id, host.limits.reply_timeout);
  if (!reply && reply.error() == kRunnerTimeout) {
    std::unique_ptr<RunnerBridge> timed_out = std::move(stored);
    kill_bridge(*timed_out);
    return fail(std::string(kReplyTimedOut));
  }
  bridge.pending_id.reset();
  return reply;
}

Status send_close_login(RunnerHost& host) {
  auto done = runner_request(host, "close-login", Json::object());
  if (!done) return fail(done.error());
  return {};
}

}  // namespace quorvel
