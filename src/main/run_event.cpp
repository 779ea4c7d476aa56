#include "main/run_event.h"

#include <cstdio>

#include "config/view_labels.h"
#include "runner/bridge_process.h"
#include "runner/line_protocol.h"
#include "runner/runner_host.h"

namespace quorvel {

void on_shell_event(App& app, ShellEvent event) {
  if (event != ShellEvent::exit_requested && event != ShellEvent::exit) return;
  auto host = app.state<RunnerHost>();
  if (!host) return;
  // Operations still waiting are refused at once and never start, so no
  // bridge starts after the shutdown line; the one running finishes first.
  host->bridge_queue.close(std::string(kBridgeClosing));
  // Held for the whole shutdown.
  auto guard = host->bridge.lock();
  if (!guard) return;
  std::unique_ptr<RunnerBridge> bridge = std::move(**guard);
  if (bridge) {
    shutdown_bridge(*bridge);
    bridge.reset();
  }
}

void on_second_instance(App& app) {
  auto window = app.get_window(std::string(kLauncherLabel));
  if (!window) return;
  auto shown = window->show();
  if (shown) shown = window->set_focus();
  if (!shown) std::fprintf(stderr, "Focus failed: %s\n", shown.error().c_str());
}

}  // namespace quorvel
