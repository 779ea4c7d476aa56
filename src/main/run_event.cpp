#include "main/run_event.h"

#include <chrono>
#include <cstdio>

#include "config/view_labels.h"
#include "main/commands/note_queue.h"
#include "runner/bridge_process.h"
#include "runner/line_protocol.h"
#include "runner/runner_host.h"

namespace quorvel {
namespace {

void stop_bridge(App& app) {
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

}  // namespace

// How long the end waits for a note write that makes no progress. Every note
// call that arrived is written before the program ends, however many there
// are; only a note folder whose disk has stopped answering (a hung network
// mount) could hold the end forever, and waiting longer than this would not
// get the note written but would keep a closed window's program, or a
// logout, from finishing. Such a note is reported on standard error, and its
// temporary file is dealt with at the next start.
constexpr auto kNoteWriteStall = std::chrono::seconds(30);

void on_shell_event(App& app, ShellEvent event) {
  switch (event) {
    case ShellEvent::ready: tidy_notes_at_start(app); return;
    case ShellEvent::exit_requested:
      // The note line takes nothing more; what is in it is written meanwhile.
      stop_note_calls(app);
      stop_bridge(app);
      return;
    case ShellEvent::exit:
      stop_note_calls(app);
      stop_bridge(app);
      // Once the window is gone: every note call that arrived is written first.
      (void)finish_note_calls(app, kNoteWriteStall);
      return;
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
