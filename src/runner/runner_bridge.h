#pragma once

// The running bridge process. Declared here so RunnerHost can own one; the
// bridge code defines it.

namespace quorvel {
class RunnerBridge;
}  // namespace quorvel
