#pragma once

#include <mutex>

namespace quorvel {

// Held while an update check or install runs; only ever tried, never waited
// for, so at most one runs at a time. It guards no data.
struct UpdateLock {
  std::mutex mutex;
};

}  // namespace quorvel
