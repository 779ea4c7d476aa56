/*
 * Builds request lines for the bridge, writes them while dropping stale output, and waits for the
 * reply that carries the same id. A request is written compactly by hand and checked for UTF-8
 * once, and it falls back to the nlohmann writer only when that check fails. The reply is read
 * frame by frame from the output the caller holds, so that frames answering other ids can be
 * passed over.
 */
#include "runner/line_protocol.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <simdjson.h>

#include "platform/os_error.h"
#include "runner/bridge_response.h"
#include "runner/error_messages.h"
#include "runner/json_text_writer.h"

namespace quorvel {
namespace {

std::unexpected<ReplyFailure> failed(std::string text) {
  return std::unexpected(ReplyFailure{ReplyFailure::Code::failed, std::move(text)});
}

}  // namespace

std::string take_request_id(uint64_t& next_id) {
  std::string id = "native-" + std::to_string(next_id);
  // Saturates: once the counter reaches the largest value, that same id is returned again instead
  // of wrapping to 0.
  if (next_id != std::numeric_limits<uint64_t>::max()) ++next_id;
  return id;
}

std::string serialize_request(std::string_view id, std::string_view operation, Json input) {
  std::string line = "{\"id\":";
  append_json_string(line, id);
  line += ",\"input\":";
  append_json_value(line, input);
  line += ",\"op\":";
  append_json_string(line, operation);
  line += '}';
  // The fallback builds the same three keys, so both paths yield the same shape and differ only in
  // how bad bytes are treated.
  if (simdjson::validate_utf8(line.data(), line.size())) return line;
  Json request = Json::object();
  request["id"] = std::string(id);
  request["input"] = std::move(input);
  request["op"] = std::string(operation);
  // Bad UTF-8 is replaced, as the nlohmann writer does it, rather than thrown
  // while the bridge lock is held.
  return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<bool> write_request(int input, BridgeOutput::Reading& output, std::string_view bytes,
                           std::chrono::steady_clock::time_point deadline) {
  using Said = BridgeOutput::Reading::Said;
  Said said = output.drop_said(deadline);
  while (!bytes.empty()) {
    if (said == Said::timed_out) return false;
    const ssize_t written = ::write(input, bytes.data(), bytes.size());
    // A partial write leaves the rest for the next pass of the loop.
    if (written >= 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(os_error_text(errno));
    // Rounded up, so 0.4 ms left becomes a 1 ms poll, and only a deadline that has truly passed
    // gives up.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // An output that ended is not watched (its descriptor is -1): it would be ready for ever.
    pollfd watched[2] = {{input, POLLOUT, 0}, {output.fd(), POLLIN, 0}};
    // Clamped because poll takes an int timeout, and the deadline may lie far ahead.
    const int limit = static_cast<int>(std::min<long long>(left.count(), std::numeric_limits<int>::max()));
    // Ready or not, the next write says what became of the pipe.
    if (::poll(watched, 2, limit) < 0 && errno != EINTR) return fail(os_error_text(errno));
    // New output is dropped at once. If that drop reports a time-out, the loop ends at its top
    // before the next write.
    if (watched[1].revents != 0) said = output.drop_said(deadline);
  }
  return true;
}

std::expected<std::string, ReplyFailure> wait_reply_text(BridgeOutput::Reading& output, std::string_view id,
                                                         std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    OutputItem item = output.next(deadline);
    switch (item.kind) {
      case OutputItem::Kind::timed_out:
        return std::unexpected(ReplyFailure{ReplyFailure::Code::timed_out, std::string(kRunnerTimeout)});
      case OutputItem::Kind::closed: return failed(std::string(kBridgeClosed));
      case OutputItem::Kind::error: return failed(std::move(item.text));
      case OutputItem::Kind::frame: break;
    }
    auto reply = read_bridge_frame(item.text);
    if (!reply) return failed(std::string(kInvalidReply));
    // Frames without an id, or with another id, answer some other request and are skipped without
    // ending the wait.
    if (!reply->id || *reply->id != id) continue;
    if (!reply->ok) {
      // The readable message goes to the caller, and the bridge's own code is kept beside it.
      return std::unexpected(
          ReplyFailure{ReplyFailure::Code::failed, runner_error_message(reply->error), reply->error});
    }
    if (!reply->result) return failed(std::string(kEmptyResult));
    return std::move(*reply->result);
  }
}

Result<Json> parse_result_text(const std::string& text) {
  // The parse does not throw; a discarded value marks text that is not JSON.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(std::string(kInvalidReply));
  return value;
}

Result<Json> wait_reply(BridgeOutput::Reading& output, std::string_view id, std::chrono::milliseconds limit) {
  auto text = wait_reply_text(output, id, limit);
  // Only the failure text is passed on, so a time-out reaches the caller as the text
  // kRunnerTimeout.
  if (!text) return fail(std::move(text.error().text));
  return parse_result_text(*text);
}

}  // namespace quorvel
