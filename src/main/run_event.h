#pragma once

#include "platform/shell.h"

namespace quorvel {

// Stops the runner bridge when the application exits.
void on_shell_event(App& app, ShellEvent event);
// A second start of the program brings the launcher window forward.
void on_second_instance(App& app);

}  // namespace quorvel
