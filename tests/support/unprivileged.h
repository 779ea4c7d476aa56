#pragma once

// Tests of file permissions for a suite that may run as root.

#include <filesystem>
#include <functional>

namespace quorvel::testing {

// Runs `body` in a child that is not privileged, so that file permissions
// apply; `owned` and everything under it is handed to that child's user first.
// The child's exit code is the body's verdict (77: cannot drop rights).
int run_unprivileged(const std::filesystem::path& owned, const std::function<bool()>& body);

}  // namespace quorvel::testing
