#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "config/app_config.h"
#include "config/embedded_assets.h"
#include "main/program_shell.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/signals.h"
#include "platform/task_runtime.h"
#include "platform/updater.h"

namespace {

using namespace quorvel;

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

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
  if (pthread_join(thread, nullptr) != 0 || job.failed || !job.context) {
    std::fputs("Quorvel: building the application context failed\n", stderr);
    std::exit(101);
  }
  return std::move(*job.context);
}

std::filesystem::path running_executable() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable;
}

std::filesystem::path resource_dir() {
  const auto executable = running_executable();
  const auto directory = executable.empty() ? std::filesystem::current_path() : executable.parent_path();
  return (directory / ".." / "lib" / "vessora-desktop").lexically_normal();
}

}  // namespace

int main() {
  ignore_sigpipe();

  // Held here as well, so the process can end without waiting for workers.
  auto runtime = std::make_shared<TaskRuntime>();
  gtk::ShellBuilder builder = program_shell_builder(runtime);
  auto updater = std::make_shared<UpdaterFacility>();  // this build's target and default network limits
  updater->executable = running_executable();
  builder.manage(updater);

  AppContext context = build_context_on_thread();
  gtk::ShellOptions options{std::string(kIdentifier), gtk::user_data_dir() / std::string(kIdentifier),
                            resource_dir()};
  auto shell = build_shell_for_context(builder, std::move(context), std::move(options));
  if (!shell) {
    std::fprintf(stderr, "Quorvel startup failed: %s\n", shell.error().c_str());
    return 1;
  }
  const int status = (*shell)->run(on_shell_event);
  shell->reset();
  std::fflush(nullptr);
  // Blocking jobs still running must not hold the exit.
  std::_Exit(status);
}
