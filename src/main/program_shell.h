#pragma once

// The shell as the program sets it up: its facilities, shared state and
// handlers in the order start-up registers them. The window tests build this
// same shell on temporary directories.

#include <memory>

#include "config/app_config.h"
#include "main/run_event.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/task_runtime.h"

namespace quorvel {

gtk::ShellBuilder program_shell_builder(std::shared_ptr<TaskRuntime> runtime);
// Builds the shell on `context`, which stays registered as shared state for
// the commands that read the configuration.
Result<std::shared_ptr<gtk::GtkShell>> build_shell_for_context(gtk::ShellBuilder& builder, AppContext context,
                                                              gtk::ShellOptions options);

}  // namespace quorvel
