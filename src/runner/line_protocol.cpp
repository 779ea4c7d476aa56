#include "runner/line_protocol.h"

#include <algorithm>
#include <limits>

#include <simdjson.h>

#include "runner/bridge_response.h"
#include "runner/error_messages.h"
#include "runner/json_text_writer.h"

namespace quorvel {
namespace {

// The wait sleeps on the bridge's output as a plain pipe reader would and
// reads the reply itself where it lands: no thread is woken to hand it over
// (which costs as much as the whole exchange). What the wait returns still
// comes from the channel, with the same deadline.
FrameChannel::Outcome receive_by(FrameChannel& replies, std::chrono::steady_clock::time_point deadline,
                                 ChannelItem& item) {
  replies.read_until_ready(deadline);
  return replies.receive(deadline, item);
}

std::unexpected<ReplyFailure> failed(std::string text) {
  return std::unexpected(ReplyFailure{ReplyFailure::Code::failed, std::move(text)});
}

}  // namespace

std::string take_request_id(uint64_t& next_id) {
  std::string id = "native-" + std::to_string(next_id);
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
  if (simdjson::validate_utf8(line.data(), line.size())) return line;
  Json request = Json::object();
  request["id"] = std::string(id);
  request["input"] = std::move(input);
  request["op"] = std::string(operation);
  // Bad UTF-8 is replaced, as the nlohmann writer does it, rather than thrown
  // while the bridge lock is held.
  return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<std::string, ReplyFailure> wait_reply_text(FrameChannel& replies, std::string_view id,
                                                         std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ChannelItem item;
    switch (receive_by(replies, deadline, item)) {
      case FrameChannel::Outcome::timed_out:
        return std::unexpected(ReplyFailure{ReplyFailure::Code::timed_out, std::string(kRunnerTimeout)});
      case FrameChannel::Outcome::closed: return failed(std::string(kBridgeClosed));
      case FrameChannel::Outcome::item: break;
    }
    if (item.kind == ChannelItem::Kind::error) return failed(std::move(item.text));
    auto reply = read_bridge_frame(item.text);
    if (!reply) return failed(std::string(kInvalidReply));
    if (!reply->id || *reply->id != id) continue;
    if (!reply->ok) {
      return std::unexpected(
          ReplyFailure{ReplyFailure::Code::failed, runner_error_message(reply->error), reply->error});
    }
    if (!reply->result) return failed(std::string(kEmptyResult));
    return std::move(*reply->result);
  }
}

Result<Json> parse_result_text(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(std::string(kInvalidReply));
  return value;
}

Result<Json> wait_reply(FrameChannel& replies, std::string_view id, std::chrono::milliseconds limit) {
  auto text = wait_reply_text(replies, id, limit);
  if (!text) return fail(std::move(text.error().text));
  return parse_result_text(*text);
}

}  // namespace quorvel
