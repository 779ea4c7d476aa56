/*
 * Builds the program's shell and runs it to the end of the process. program_shell_builder
 * registers the update lock, the task runtime, the service scripts and the handlers.
 * build_shell_for_context then adds the application context as shared state and builds the shell.
 * run_program builds that context first on a thread with a large stack, and exits with status 101
 * if that fails or 1 if the shell cannot be built. Otherwise it runs the event loop and ends the
 * process with the loop's status.
 */
#include "main/program_shell.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/embedded_assets.h"
#include "config/shell_content.h"
#include "main/dispatch_command.h"
#include "main/navigation_policy.h"
#include "main/run_event.h"
#include "main/service_views.h"
#include "main/setup_app.h"
#include "main/commands/update_lock.h"
#include "platform/process_end.h"
#include "platform/signals.h"
#include "platform/updater.h"

namespace quorvel {
namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

// Shared between the caller and the builder thread; pthread_join orders the builder's writes
// before the caller reads them.
struct ContextJob {
  std::optional<AppContext> context;
  bool failed = false;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context.emplace(build_app_context(embedded_asset_table()));
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// The context is built on a thread with a large stack of its own.
AppContext build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kContextStackBytes) != 0 ||
      pthread_create(&thread, &attributes, build_context, &job) != 0) {
    std::fputs("Quorvel: cannot create the thread that builds the application context\n", stderr);
    std::exit(101);
  }
  pthread_attr_destroy(&attributes);
  // The job is read only after a successful join; a failed join, a thrown build or an empty
  // context all end with the same status 101 as a thread that could not start.
  if (pthread_join(thread, nullptr) != 0 || job.failed || !job.context) {
    std::fputs("Quorvel: building the application context failed\n", stderr);
    std::exit(101);
  }
  return std::move(*job.context);
}

// An empty path means the link could not be read: program_resource_dir then falls back to the
// current directory, and run_program skips the stale update cleanup.
std::filesystem::path running_executable() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable;
}

}  // namespace

gtk::ShellBuilder program_shell_builder(std::shared_ptr<TaskRuntime> runtime) {
  gtk::ShellBuilder builder;
  // A second start of the program runs on_second_instance in the instance already running, which
  // brings its launcher window forward.
  builder.single_instance([](App& app) { on_second_instance(app); });
  builder.manage(std::make_shared<UpdateLock>());
  builder.manage(std::move(runtime));
  builder.manage(std::make_shared<ServiceScripts>(
      ServiceScripts{embedded_studio_init_script(), embedded_feedback_note_script(), embedded_lockup_svg()}));
  builder.invoke_handler([](CommandCall call) { return dispatch_command(std::move(call)) == Dispatch::handled; });
  builder.args_read_by_handler([](std::string_view command) { return reads_own_args(command); });
  builder.on_window_event([](Window& window, WindowEventKind kind) { relayout_service_views(window, kind); });
  builder.setup([](App& app) { return setup_app(app); });
  builder.window_view([](App& app, WebViewSpec& spec) { set_up_launcher_view(app, spec); });
  return builder;
}

Result<std::shared_ptr<gtk::GtkShell>> build_shell_for_context(gtk::ShellBuilder& builder, AppContext context,
                                                               gtk::ShellOptions options) {
  // The context is moved once into a shared pointer, so the managed state and the shell content
  // share the same object.
  auto shared = std::make_shared<AppContext>(std::move(context));
  builder.manage(shared);
  return builder.build(shell_content(std::move(shared)), std::move(options));
}

std::filesystem::path program_resource_dir() {
  const auto executable = running_executable();
  // Example: an executable at /opt/q/bin/quorvel gives /opt/q/bin joined with the install layout's
  // path, and ".." segments are resolved lexically, not through the filesystem.
  const auto directory = executable.empty() ? std::filesystem::current_path() : executable.parent_path();
  return (directory / QUORVEL_RESOURCE_DIR_FROM_PROGRAM).lexically_normal();
}

void run_program(gtk::ShellOptions place, gtk::RunEventHandler also_on_event) {
  ignore_sigpipe();

  // Held until the process ends, so that it ends without waiting for workers.
  auto runtime = std::make_shared<TaskRuntime>();
  gtk::ShellBuilder builder = program_shell_builder(runtime);
  // The executable path is stored before the updater is managed; the ready handler below reads it
  // to find stale update files.
  auto updater = std::make_shared<UpdaterFacility>();  // this build's target and default network limits
  updater->executable = running_executable();
  builder.manage(updater);
  auto shell = build_shell_for_context(builder, build_context_on_thread(), std::move(place));
  if (!shell) {
    std::fprintf(stderr, "Quorvel startup failed: %s\n", shell.error().c_str());
    std::fflush(nullptr);
    // _Exit runs no exit handlers and flushes no streams, so the flush before it is what gets the
    // message out.
    std::_Exit(1);
  }
  // The handler captures these locals by reference; they stay alive because this frame never
  // returns before end_process.
  const int status = (*shell)->run([&also_on_event, &runtime, &updater](App& app, gtk::ShellEvent event) {
    on_shell_event(app, event);
    // Only the instance that keeps running: a second start has handed over to
    // it by now and never gets here. Best effort, and the program's folder may
    // hold thousands of entries: off the main thread.
    if (event == gtk::ShellEvent::ready && !updater->executable.empty()) {
      (void)runtime->spawn_blocking([executable = updater->executable] { remove_stale_update_files(executable); });
    }
    if (also_on_event) also_on_event(app, event);
  });
  // Dropping the shell releases its own references to the managed state before the process ends,
  // while this frame still holds the runtime.
  shell->reset();
  end_process(status);
}

}  // namespace quorvel
