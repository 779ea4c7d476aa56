#include "main/run_event.h"

#include <cstdio>

namespace quorvel {

void on_run_event(App&, RunEvent) {
  // The bridge shutdown arrives with the bridge itself.
}

void on_second_instance(App& app) {
  auto window = app.get_window("launcher");
  if (!window) return;
  auto shown = window->show();
  if (shown) shown = window->set_focus();
  if (!shown) std::fprintf(stderr, "Focus failed: %s\n", shown.error().c_str());
}

}  // namespace quorvel
