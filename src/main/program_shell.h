#pragma once

// The shell as the program sets it up: its facilities, shared state and
// handlers in the order start-up registers them, and the run-event callback.
// The window tests build this same shell on temporary directories.

#include <memory>

#include "platform/gtk/gtk_shell.h"
#include "platform/task_runtime.h"

namespace quorvel {

gtk::ShellBuilder program_shell_builder(std::shared_ptr<TaskRuntime> runtime);
void on_shell_event(App& app, gtk::ShellEvent event);

}  // namespace quorvel
