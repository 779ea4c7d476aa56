#pragma once

#include "platform/shell.h"

namespace quorvel {

// Tidies the note folder at start; when the application exits, stops the
// runner bridge and writes the note calls that arrived.
void on_shell_event(App& app, ShellEvent event);
// A second start of the program brings the launcher window forward.
void on_second_instance(App& app);

}  // namespace quorvel
