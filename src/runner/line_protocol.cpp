#include "runner/line_protocol.h"

#include <algorithm>
#include <limits>
#include <thread>

#include <simdjson.h>

#include "runner/bridge_response.h"
#include "runner/error_messages.h"
#include "runner/json_text_writer.h"

namespace quorvel {
namespace {

// How long a wait looks at the channel without sleeping. A quick operation's
// reply is then taken as it lands, without the wake-up of a sleeping thread
// (which on a busy machine costs as much as the whole exchange). It costs at
// most this much CPU per frame taken, and decides nothing: what the wait
// returns comes from the same receive, with the same deadline, as without it.
constexpr auto kReplySpin = std::chrono::microseconds(200);

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  for (int i = 0; i < 16; ++i) __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

FrameChannel::Outcome receive_by(FrameChannel& replies, std::chrono::steady_clock::time_point deadline,
                                 ChannelItem& item) {
  const auto spin_until = std::min(std::chrono::steady_clock::now() + kReplySpin, deadline);
  // Looking costs no lock, so the reader's sends go on undisturbed.
  while (!replies.ready() && std::chrono::steady_clock::now() < spin_until) pause_briefly();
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
