#include "main/run_event.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "config/view_labels.h"
#include "main/commands/note_queue.h"
#include "platform/child_process.h"
#include "runner/bridge_process.h"
#include "runner/line_protocol.h"
#include "runner/runner_host.h"

namespace quorvel {
namespace {

// The window's close: bridge calls still waiting are refused at once and never
// start, so no bridge starts after the shutdown line. Nothing here waits: the
// operation that is running is the exit's to deal with, once the window is gone.
void close_bridge_line(App& app) {
  if (auto host = app.state<RunnerHost>()) host->bridge_queue.close(std::string(kBridgeClosing));
}

// Once a bridge has been killed, how long its operation may take to notice
// and tell its caller.
constexpr auto kKilledOperationEnd = std::chrono::seconds(1);

// What a bridge's orderly shutdown gets even when the operation used up the
// window: enough to read the shutdown line and leave on its own.
constexpr auto kShutdownFloor = std::chrono::milliseconds(1'000);

// The program's end: one shutdown window, counted from here, for the operation
// that is running to finish and then for the bridge's orderly shutdown. An
// operation still running at the window's end has its bridge killed, and its
// caller hears that the bridge is closing.
void end_bridge(App& app) {
  auto host = app.state<RunnerHost>();
  if (!host) return;
  const auto deadline = std::chrono::steady_clock::now() + host->limits.shutdown_window;
  host->bridge_queue.close(std::string(kBridgeClosing));
  if (!host->bridge_queue.wait_empty(host->limits.shutdown_window)) {
    // No child starts after this, and the bridge's group is gone.
    end_child_processes();
    (void)host->bridge_queue.wait_empty(kKilledOperationEnd);
  }
  // An operation that ignored its bridge's end still holds the lock: the
  // bridge is already killed, and there is nothing left to shut down in order.
  auto [state, guard] = host->bridge.try_lock();
  if (!guard) return;
  std::unique_ptr<RunnerBridge> bridge = std::move(**guard);
  if (!bridge) return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  shutdown_bridge(*bridge, std::max(left, std::chrono::milliseconds(kShutdownFloor)));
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
      close_bridge_line(app);
      return;
    case ShellEvent::exit:
      stop_note_calls(app);
      end_bridge(app);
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
