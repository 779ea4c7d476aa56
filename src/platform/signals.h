#pragma once

namespace quorvel {

// A write to a pipe whose reader is gone must fail with EPIPE, not end the
// program. Called once at start-up, before any thread or child exists.
void ignore_sigpipe();

}  // namespace quorvel
