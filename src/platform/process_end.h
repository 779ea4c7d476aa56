#pragma once

// The last step of every way the program ends by itself (its event loop
// ended, or its display went away): no child process stays behind and no
// half-written update is left beside the program. Then the process ends at
// once, without waiting for threads still busy with jobs.

namespace quorvel {

[[noreturn]] void end_process(int status);

}  // namespace quorvel
