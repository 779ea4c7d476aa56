// The program's own start-up (the code main() runs) in temporary directories,
// reporting the launcher page's load-finished on standard output.
//   bench_startup_program <data dir> <resource dir>

#include <string>

#include "main/program_shell.h"
#include "platform/gtk/app_webview.h"
#include "startup_child.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  using namespace quorvel;
  // The program ends on SIGTERM by itself, as it does for a logout.
  run_program({"kr.quorvel.desktop.benchstartup", argv[1], argv[2]}, [](App& app, gtk::ShellEvent event) {
    if (event != gtk::ShellEvent::ready) return;
    if (auto view = std::dynamic_pointer_cast<gtk::AppWebView>(app.get_webview("launcher"))) {
      bench::report_load_finished(view->native());
    }
  });
}
