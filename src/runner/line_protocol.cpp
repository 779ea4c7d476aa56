#include "runner/line_protocol.h"

#include <limits>

#include "runner/bridge_response.h"
#include "runner/error_messages.h"

namespace quorvel {

std::string take_request_id(uint64_t& next_id) {
  std::string id = "native-" + std::to_string(next_id);
  if (next_id != std::numeric_limits<uint64_t>::max()) ++next_id;
  return id;
}

std::string serialize_request(std::string_view id, std::string_view operation, Json input) {
  Json request = Json::object();
  request["id"] = std::string(id);
  request["input"] = std::move(input);
  request["op"] = std::string(operation);
  // Replacing bad UTF-8 keeps a malformed text from throwing while the bridge lock is held.
  return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<Json, RunnerFailure> wait_reply(FrameChannel& replies, std::string_view id,
                                              std::chrono::milliseconds limit) {
  const auto failed = [](std::string message) { return std::unexpected(RunnerFailure{std::move(message), {}}); };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ChannelItem item;
    switch (replies.receive(deadline, item)) {
      case FrameChannel::Outcome::timed_out: return failed(std::string(kRunnerTimeout));
      case FrameChannel::Outcome::closed: return failed(std::string(kBridgeClosed));
      case FrameChannel::Outcome::item: break;
    }
    if (item.kind == ChannelItem::Kind::error) return failed(std::move(item.text));
    auto reply = read_bridge_response(item.text);
    if (!reply) return failed(std::string(kInvalidReply));
    if (!reply->id || *reply->id != id) continue;
    if (!reply->ok) return std::unexpected(RunnerFailure{runner_error_message(reply->error), reply->error});
    if (!reply->result) return failed(std::string(kEmptyResult));
    return std::move(*reply->result);
  }
}

}  // namespace quorvel
