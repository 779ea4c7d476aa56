#pragma once

// The request side of the line protocol and the wait for the reply.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/command.h"
#include "runner/error_messages.h"
#include "runner/frame_channel.h"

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

// The result of the reply with `id`, or the failure (with the bridge's code
// when it refused); kRunnerTimeout when nothing arrived within `limit`.
std::expected<Json, RunnerFailure> wait_reply(FrameChannel& replies, std::string_view id,
                                              std::chrono::milliseconds limit);

}  // namespace quorvel
