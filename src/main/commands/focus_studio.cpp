// Brings the window and the studio forward, for the studio itself.

#include "main/caller_checks.h"
#include "main/commands/command_bodies.h"

namespace quorvel {

void focus_studio_command(CommandCall call) {
  if (auto checked = require_studio_caller(*call.webview); !checked) {
    call.reply.reject(checked.error());
    return;
  }
  auto window = call.webview->window();
  if (!window) {
    call.reply.reject("Missing app window");
    return;
  }
  // Unminimize, show and focus run in that order through member pointers; the first step that
  // fails rejects the call and skips the rest, including focusing the studio webview itself.
  for (auto step : {&Window::unminimize, &Window::show, &Window::set_focus}) {
    if (auto done = ((*window).*step)(); !done) {
      call.reply.reject(done.error());
      return;
    }
  }
  if (auto done = call.webview->set_focus(); !done) {
    call.reply.reject(done.error());
    return;
  }
  call.reply.resolve(Json(nullptr));
}

}  // namespace quorvel
