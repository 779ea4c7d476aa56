// The program's own start-up (the code main() runs) in temporary directories,
// with a runner bridge and a Chromium install running once the launcher page
// has loaded: what the program must not leave behind when it ends.
//   ending_program_child <application id> <data dir> <resource dir>

#include <cstdio>
#include <memory>

#include "main/program_shell.h"
#include "platform/gtk/app_webview.h"
#include "shell_harness.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  using namespace quorvel;
  run_program({argv[1], argv[2], argv[3]}, [](App& app, gtk::ShellEvent event) {
    if (event != gtk::ShellEvent::ready) return;
    auto view = std::dynamic_pointer_cast<gtk::AppWebView>(app.get_webview("launcher"));
    if (!view || !gtk::testing::wait_for_load(view->native(), "/index.html")) {
      std::fputs("the launcher page did not load\n", stderr);
      return;
    }
    // The install is left running: its answer comes when it ends.
    const auto started = gtk::testing::run_js(view->native(),
                                              "await window.__QUORVEL__.invoke('runner_setup');"
                                              "window.__QUORVEL__.invoke('runner_install_browser').catch(() => {});"
                                              "return true;");
    if (started != nlohmann::json({{"value", true}})) std::fprintf(stderr, "start: %s\n", started.dump().c_str());
  });
}
