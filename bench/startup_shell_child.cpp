// Start-up as the program does it (context on its own thread, the shell with
// the embedded assets, the setup hook), ending with one line on standard
// output when the launcher page has finished loading.
//   bench_startup_shell <data dir>

#include <pthread.h>

#include <cstdio>
#include <optional>

#include "config/app_config.h"
#include "config/embedded_assets.h"
#include "config/shell_content.h"
#include "main/dispatch_command.h"
#include "main/setup_app.h"
#include "platform/gtk/shell_app.h"
#include "platform/task_runtime.h"

using namespace quorvel;

namespace {

void* build(void* out) {
  static_cast<std::optional<AppContext>*>(out)->emplace(build_app_context(embedded_asset_table()));
  return nullptr;
}

// Ignores every load event except load-finished, then prints the one "loaded" line, flushes it so
// a reader on a pipe sees it at once, and quits the shell passed as the handler's data.
void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("loaded");
  std::fflush(stdout);
  static_cast<gtk::GtkShell*>(data)->quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gtk::ShellBuilder builder;
  builder.single_instance([](App&) {});
  builder.manage(std::make_shared<TaskRuntime>());
  builder.invoke_handler([](CommandCall call) { return dispatch_command(std::move(call)) == Dispatch::handled; });
  builder.setup([](App& app) { return setup_app(app); });

  // The context is built on a separate thread with an 8 MiB stack and joined before use; if the
  // thread cannot start, main returns 101.
  std::optional<AppContext> context;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, build, &context) != 0) return 101;
  pthread_join(thread, nullptr);

  // build always emplaces, so after the join the optional holds a value to move out.
  auto shared = std::make_shared<AppContext>(std::move(*context));
  builder.manage(shared);
  // argv[1] fills both directory slots of the options.
  auto built = builder.build(shell_content(shared), {"kr.quorvel.desktop.benchstartup", argv[1], argv[1]});
  if (!built) return 1;
  auto shell = std::dynamic_pointer_cast<gtk::ShellApp>(*built);
  // Declared outside the callback so the handle stored on the ready event lives until run returns.
  gtk::SignalHandle watch;
  const int status = shell->run([&](App& app, gtk::ShellEvent event) {
    if (event != gtk::ShellEvent::ready) return;
    // Used without a null check, so a "launcher" webview must exist once the shell reports ready.
    auto view = std::dynamic_pointer_cast<gtk::AppWebView>(app.get_webview("launcher"));
    watch = gtk::SignalHandle(view->native(), g_signal_connect(view->native(), "load-changed", G_CALLBACK(on_load),
                                                                static_cast<gtk::GtkShell*>(shell.get())));
  });
  return status;
}
