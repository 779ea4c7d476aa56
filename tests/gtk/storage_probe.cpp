// Starts the shell on a given data directory, prints what the launcher page's
// local storage holds under "probe", stores a new value and ends: run twice,
// it shows whether the storage outlives the process.
//   storage_probe <data dir> <value>

#include <cstdio>
#include <string>

#include "config/app_config.h"
#include "config/shell_content.h"
#include "shell_harness.h"

using namespace quorvel;
using namespace quorvel::gtk::testing;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string value = argv[2];
  gtk::ShellBuilder builder;
  auto built = builder.build(shell_content(std::make_shared<AppContext>(build_app_context(table_with_test_pages()))),
                             {"kr.quorvel.desktop.storageprobe", argv[1], argv[1]});
  if (!built) return 1;
  harness().shell = std::dynamic_pointer_cast<gtk::ShellApp>(*built);
  int status = 1;
  harness().shell->run([&](App&, gtk::ShellEvent event) {
    if (event != gtk::ShellEvent::ready) return;
    auto view = launcher_view();
    if (view && wait_for_load(view->native(), "/index.html")) {
      const auto old = run_js(view->native(),
                              "const old = localStorage.getItem('probe');"
                              "localStorage.setItem('probe', " +
                                  nlohmann::json(value).dump() +
                                  ");"
                                  "return old;");
      if (old.contains("value")) {
        std::printf("%s\n", old["value"].dump().c_str());
        status = 0;
      }
    }
    harness().shell->quit();
  });
  harness().shell.reset();
  return status;
}
