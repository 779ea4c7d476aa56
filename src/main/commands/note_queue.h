#pragma once

// The note calls at the program's start and end. They wait in the
// dispatcher's arrival line (arrival_line), in the order they arrived.

#include <chrono>
#include <string>

#include "platform/shell.h"

namespace quorvel {

// First in the line at start: a note that a program ending in the middle of
// its write left as a temporary file is completed, or the file removed.
void tidy_notes_at_start(App& app);

// The program is ending: later note calls are refused at once. Of those
// already in line, lists are dropped (a list running stops) and every save and
// status change is still written.
void stop_note_calls(App& app);

// A save or status change failed after the program began to end.
void note_failed_at_end(App& app, const std::string& why);

// Waits until the note calls in line have been written, then says on
// standard error how many of them failed, and the first failure's text.
// Gives up when the note folder has not finished one for `stall`, which only
// a disk that has stopped answering does, and says how many note calls were
// left in line; false then.
bool finish_note_calls(App& app, std::chrono::milliseconds stall);

}  // namespace quorvel
