/*
 * Closes the runner's service webviews in a fixed order, skipping absent ones and returning the
 * first close failure.
 */
#include "runner/close_views.h"

namespace quorvel {

Status close_runner_service_views(App& app) {
  for (const char* label : {"service-login", "studio", "studio-dev"}) {
    auto view = app.get_webview(label);
    if (!view) continue;
    if (auto closed = view->close(); !closed) return closed;
  }
  return {};
}

}  // namespace quorvel
