#pragma once

// The request side of the line protocol and the wait for the reply.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"
#include "runner/bridge_output.h"

namespace quorvel {

inline constexpr size_t RUNNER_INPUT_LIMIT = 262'144;
inline constexpr std::string_view kRunnerTimeout = "runner_timeout";
inline constexpr std::string_view kInputTooLarge = "Runner command exceeded the IPC input limit.";
inline constexpr std::string_view kBridgeClosing = "Runner bridge is closing.";
inline constexpr std::string_view kBridgeClosed = "Runner bridge closed.";
inline constexpr std::string_view kInvalidReply = "Runner bridge returned invalid JSON.";
inline constexpr std::string_view kEmptyResult = "Runner bridge returned an empty result.";

// "native-<n>", and the counter moved on (it stays at its largest value).
std::string take_request_id(uint64_t& next_id);

// {"id":..,"input":..,"op":..}: compact, keys in byte order, non-ASCII as is.
std::string serialize_request(std::string_view id, std::string_view operation, Json input);

// Why a wait ended without a result: nothing came in time (`text` is then
// kRunnerTimeout), or the failure the caller is told.
struct ReplyFailure {
  enum class Code { timed_out, failed };
  Code code;
  std::string text;
  // The bridge's own error code when the bridge refused the request.
  std::optional<std::string> bridge_code = {};
};

// Writes the request's `bytes` to the bridge's non-blocking `input` while the
// request owns the output: what the bridge says before the last byte is
// written answers no request that can still come, so it is dropped, however
// much there is, and a bridge that writes while it is sent a request never
// holds the request up. Errors of the output stay. False when the bytes could
// not be written, or what was said not dropped, by `deadline`.
Result<bool> write_request(int input, BridgeOutput::Reading& output, std::string_view bytes,
                           std::chrono::steady_clock::time_point deadline);

// The result of the reply with `id` as compact JSON text (objects' keys in
// ascending byte order), or why there is none.
std::expected<std::string, ReplyFailure> wait_reply_text(BridgeOutput::Reading& output, std::string_view id,
                                                         std::chrono::milliseconds limit);

// The same result parsed, or the failure text; kRunnerTimeout when nothing
// arrived within `limit`.
Result<Json> wait_reply(BridgeOutput::Reading& output, std::string_view id, std::chrono::milliseconds limit);

// A result text of wait_reply_text parsed.
Result<Json> parse_result_text(const std::string& text);

}  // namespace quorvel
