#pragma once

#include "platform/shell.h"

namespace quorvel {

enum class RunEvent { ready, exit_requested, exit, other };

// Stops the runner bridge when the application exits.
void on_run_event(App& app, RunEvent event);
// A second start of the program brings the launcher window forward.
void on_second_instance(App& app);

}  // namespace quorvel
