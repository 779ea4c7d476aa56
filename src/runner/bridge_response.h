#pragma once

// One reply line of the bridge: an object with `id`, `ok`, `result`, `error`
// (other keys ignored), or the same four values as an array.

#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"

namespace quorvel {

// The reply with its result as compact JSON text, read the way the nlohmann
// reader would leave it: objects with their keys in ascending byte order, the
// last of repeated keys kept.
struct BridgeReply {
  std::optional<std::string> id;
  bool ok = false;
  std::optional<std::string> result;  // null counts as absent
  std::optional<std::string> error;
};

// The same reply with its result parsed.
struct BridgeResponse {
  std::optional<std::string> id;
  bool ok = false;
  std::optional<Json> result;  // null counts as absent
  std::optional<std::string> error;
};

// Empty when the line is not a valid reply: not JSON, a key of the reply's own
// given twice, a value of the wrong type, `ok` missing, an array not of four
// elements, or arrays and objects nested more than kMaxArgNesting levels, the
// reply's own included.
std::optional<BridgeReply> read_bridge_reply(std::string_view line);
// The same for a frame of the bridge's output reader, read in place when its
// buffer holds the reader's padding after the text.
std::optional<BridgeReply> read_bridge_frame(const std::string& frame);
std::optional<BridgeResponse> read_bridge_response(std::string_view line);

}  // namespace quorvel
