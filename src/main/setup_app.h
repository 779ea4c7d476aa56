#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/result.h"
#include "platform/shell.h"

namespace quorvel {

// What the first start needs to make a device identifier; tests fix both.
struct SetupEnvironment {
  // Nanoseconds since the Unix epoch, or the clock's error when it lies before it.
  std::function<Result<unsigned __int128>()> now_nanos;
  std::function<uint32_t()> process_id;
};

SetupEnvironment system_setup_environment();

// The largest device-id file that is read: an identifier has at most 64
// characters, and the rest can only be white space around it. A larger file,
// or one that is not a regular file, cannot be read, as a directory cannot.
inline constexpr size_t kDeviceIdFileMaxBytes = 4096;

// "device-<nanoseconds in hex>-<pid in hex>"
std::string format_device_id(unsigned __int128 nanos, uint32_t pid);

// Prepares the data directory and the runner layout, reads or creates the
// device identifier and registers the one RunnerHost.
Status setup_app(App& app, const SetupEnvironment& environment = system_setup_environment());

}  // namespace quorvel
