#pragma once

// The last step of every way the program ends by itself (its event loop
// ended, or its display went away): no child process stays behind and no
// half-written update is left beside the program. Then the process ends at
// once, without waiting for threads still busy with jobs.

#include <sys/types.h>

namespace quorvel {

[[noreturn]] void end_process(int status);

// The same where no lock may be taken and only async-signal-safe calls made
// (a handler entered again while the program already ends, say): it ends the
// process groups of the children and removes the unfinished files that are
// marked below, then ends the process.
[[noreturn]] void end_process_at_once(int status);

// Marks kept without locks for end_process_at_once. A child's group is marked
// once it runs; before collecting an ended child, unmark it: false means the
// ending has begun, and the child must stay uncollected so that its number
// cannot pass to another process before its group is signalled.
void mark_child_group(pid_t group);
[[nodiscard]] bool unmark_child_group(pid_t group);
// A file to remove should the process end at once. Paths of PATH_MAX bytes or
// more, and more files than the few an update makes, go unmarked.
void mark_unfinished_file(const char* path);
void unmark_unfinished_file(const char* path);

}  // namespace quorvel
