#pragma once

// The shell as the program sets it up: its facilities, shared state and
// handlers in the order start-up registers them. The window tests build this
// same shell on temporary directories.

#include <filesystem>
#include <memory>
#include <string>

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

// The whole start-up and run of the program in `place`: the context, the
// shell, the event loop. `also_on_event` hears every run event after the
// program has handled it (the start-up bench learns of the window there).
// Ends the process with the loop's status: blocking jobs still running must
// not hold the exit, and none of the processes they started outlives it.
[[noreturn]] void run_program(gtk::ShellOptions place, gtk::RunEventHandler also_on_event = {});
// Where the installed program keeps its read-only files: the install layout's
// path from the program's directory to its resource directory (by default
// ../lib/vessora-desktop), taken from the directory of the running executable.
std::filesystem::path program_resource_dir();

}  // namespace quorvel
