#pragma once

// The service web views (`studio`, `service-login`) under the launcher's bar:
// open, close, layout and their one initialisation script.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"
#include "platform/shell.h"

namespace quorvel {

inline constexpr double LAUNCHER_BAR_HEIGHT = 85.0;

// The texts the service views' script is made of, registered as shared state
// by the program (from the embedded assets) or by a test. They are not copied:
// the texts must outlive the program's use of them, as the embedded ones do.
struct ServiceScripts {
  std::string_view studio_init;    // studio-init.js
  std::string_view feedback_note;  // feedback-note.js
  std::string_view lockup_svg;     // the lockup picture
};

std::string service_init_script(const ServiceScripts& scripts, bool login,
                                const std::optional<std::string>& workspace_id);

Status open_service_view(App& app, bool development, bool login, const std::optional<std::string>& workspace_id);
Status close_service_views(App& app);
Status open_studio_view(App& app, bool development, const std::optional<std::string>& workspace_id);
Result<std::pair<double, double>> launcher_logical_size(Window& window);
void relayout_service_views(Window& window, WindowEventKind event);

}  // namespace quorvel
