#pragma once

// The body of a bridge's reader thread: cuts the bridge's standard output into
// newline-terminated UTF-8 frames and feeds them to the channel. The output is
// attached to the channel while the thread runs, so that an operation waiting
// for a reply can read it itself instead of waiting to be handed each frame.

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/child_process.h"
#include "runner/frame_channel.h"

namespace quorvel {

// As much as a pipe holds, so a long reply comes in few reads.
inline constexpr size_t kBridgeReadSize = 65'536;
// Zeroed bytes kept after each frame's text, so that the reply parser reads it
// where it lies instead of copying it.
inline constexpr size_t kFramePadding = 64;
inline constexpr std::string_view kFrameTooLong = "IPC frame exceeded the output limit";
inline constexpr std::string_view kFrameNotUtf8 = "IPC frame was not UTF-8";

// Ends at the end of the output, at the first error, or once the channel's
// receiving end is dropped, then closes the output and the channel. Waits for
// room while the channel is full.
void read_bridge_output(UniqueFd output, std::shared_ptr<FrameChannel> channel);

// The same in two steps, so that the output is the channel's before the
// reader thread starts and a receiver never waits for a thread that has not
// run yet: attaching (false when the output cannot be used; the channel then
// holds the error and is closed), then the reader thread's body.
bool attach_bridge_output(UniqueFd output, FrameChannel& channel);
void run_bridge_output(std::shared_ptr<FrameChannel> channel);

}  // namespace quorvel
