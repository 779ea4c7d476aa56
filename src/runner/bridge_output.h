#pragma once

// The body of a bridge's reader thread: cuts the bridge's standard output into
// newline-terminated UTF-8 frames and feeds them to the channel.

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/child_process.h"
#include "runner/frame_channel.h"

namespace quorvel {

inline constexpr size_t RUNNER_FRAME_LIMIT = 1'048'576;
inline constexpr size_t kBridgeReadSize = 8192;
inline constexpr std::string_view kFrameTooLong = "IPC frame exceeded the output limit";
inline constexpr std::string_view kFrameNotUtf8 = "IPC frame was not UTF-8";

// Ends at the end of the output or at the first error, then closes the channel.
void read_bridge_output(UniqueFd output, std::shared_ptr<FrameChannel> channel);

}  // namespace quorvel
