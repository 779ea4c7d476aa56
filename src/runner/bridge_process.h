#pragma once

// The bridge child process (placeholder until the bridge lands).

namespace quorvel {

class RunnerBridge {
 public:
  virtual ~RunnerBridge() = default;
};

}  // namespace quorvel
