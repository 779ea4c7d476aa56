#pragma once

// The Chromium build the bridge drives: whether one is present, and the
// automation library's own installer run under the bundled Node.js.

#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "platform/result.h"
#include "runner/runner_host.h"

namespace quorvel {

inline constexpr std::string_view kChromiumInstalled = "Chromium browser is installed.";
inline constexpr std::string_view kChromiumTimedOut =
    "Chromium install timed out. Try again when the network is stable.";

// The exit code in decimal, or "unknown" for a process ended by a signal.
std::string exit_code_text(const ExitStatus& status);
// True when an entry of `browsers_dir` is named chromium...; never fails.
bool has_chromium_build(const std::filesystem::path& browsers_dir);
// The installer's command line and environment.
ChildSpec chromium_installer_spec(const RunnerHost& host);
// Blocking, up to host.limits.install_timeout; at most one at a time.
Result<std::string> install_chromium(RunnerHost& host);

}  // namespace quorvel
