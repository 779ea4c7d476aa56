/*
 * Opens, closes and lays out the service web views that sit below the launcher's bar in its
 * window. Opening and closing share one process-wide mutex. Opening brings forward an existing
 * view of the same label, or else closes every service view and adds a new child with the built
 * init script and navigation handlers. Layout is recomputed from the window's logical size when it
 * is resized or its scale changes.
 */
#include "main/service_views.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <mutex>

#include "config/origins.h"
#include "config/view_labels.h"
#include "main/navigation_policy.h"
#include "platform/url.h"
#include "runner/identifier_rules.h"

namespace quorvel {
namespace {

constexpr std::array<std::string_view, 3> kServiceLabels{kServiceLoginLabel, kStudioLabel, kStudioDevLabel};

LogicalSize service_size(const std::pair<double, double>& window) {
  // The height is clamped to at least 1: a window 60 units tall gives 60 - 85 = -25, which becomes
  // 1.
  return {window.first, std::max(window.second - LAUNCHER_BAR_HEIGHT, 1.0)};
}

constexpr LogicalPosition kServicePosition{0, LAUNCHER_BAR_HEIGHT};

// Opening and closing look for a view and then create or close it. Commands
// run them on worker threads, never on the UI thread, so one operation at a
// time keeps two calls from both creating, or both closing, the same view.
std::mutex& service_views_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The caller must hold service_views_mutex; the loop stops at the first close that fails, leaving
// any later labels open.
Status close_service_views_held(App& app) {
  for (const auto label : kServiceLabels) {
    auto view = app.get_webview(std::string(label));
    if (!view) continue;
    if (auto closed = view->close(); !closed) return closed;
  }
  return {};
}

}  // namespace

Status open_service_view(App& app, bool development, bool login, const std::optional<std::string>& workspace_id) {
  if (development) return fail("Local development is unavailable in release builds.");
  auto window = app.get_window(std::string(kLauncherLabel));
  if (!window) return fail("Missing app window");
  // Only the login and studio labels are opened here; the development label appears only in the
  // list of views to close.
  const std::string label(login ? kServiceLoginLabel : kStudioLabel);

  std::lock_guard serialised(service_views_mutex());
  // An existing view is shown and focused, not rebuilt, so its page stays as it is and this call's
  // workspace_id is not applied to it.
  if (auto existing = app.get_webview(label)) {
    if (auto shown = existing->show(); !shown) return shown;
    return existing->set_focus();
  }

  std::string url = std::string(SERVICE_ORIGIN) + (login ? "/sign-in" : "/marketing");
  if (!parse_url(url)) return fail("Invalid service URL");
  auto scripts = app.state<ServiceScripts>();
  if (!scripts) return fail("Service view scripts are unavailable");
  std::string script = service_init_script(*scripts, login, workspace_id);

  // Opening any service view first closes all of them, so the login and studio views never stand
  // side by side.
  if (auto closed = close_service_views_held(app); !closed) return closed;

  WebViewSpec spec;
  spec.label = label;
  spec.url = std::move(url);
  spec.init_script = std::move(script);
  spec.on_navigation = service_navigation_handler(app.weak_from_this(), std::string(SERVICE_ORIGIN));
  spec.on_new_window = service_new_window_handler(app.weak_from_this(), std::string(SERVICE_ORIGIN), label);
  spec.document_origins = service_document_origins(SERVICE_ORIGIN);

  auto size = launcher_logical_size(*window);
  if (!size) return fail(size.error());
  auto view = window->add_child(std::move(spec), kServicePosition, service_size(*size));
  if (!view) return fail(view.error());
  return (*view)->set_focus();
}

Status close_service_views(App& app) {
  std::lock_guard serialised(service_views_mutex());
  return close_service_views_held(app);
}

Status open_studio_view(App& app, bool development, const std::optional<std::string>& workspace_id) {
  if (workspace_id) {
    if (auto valid = validate_runner_id(*workspace_id); !valid) return fail(valid.error());
  }
  return open_service_view(app, development, false, workspace_id);
}

Result<std::pair<double, double>> launcher_logical_size(Window& window) {
  auto scale = window.scale_factor();
  if (!scale) return fail(scale.error());
  auto inner = window.inner_size();
  if (!inner) return fail(inner.error());
  // Physical pixels are divided by the scale: an inner size of 1600 by 1000 at scale 2 gives 800
  // by 500 logical units.
  return std::pair{static_cast<double>(inner->width) / *scale, static_cast<double>(inner->height) / *scale};
}

void relayout_service_views(Window& window, WindowEventKind event) {
  if (event != WindowEventKind::resized && event != WindowEventKind::scale_factor_changed) return;
  auto report = [](const std::string& message) { std::cerr << "Unable to resize service: " << message << '\n'; };
  auto size = launcher_logical_size(window);
  if (!size) return report(size.error());
  auto views = window.webviews();
  if (!views) return report(views.error());
  for (const auto& view : *views) {
    // Every child except the launcher is placed at the service position; the first failure is
    // reported and ends the loop.
    if (view->label() == kLauncherLabel) continue;
    if (auto placed = view->set_bounds(kServicePosition, service_size(*size)); !placed) return report(placed.error());
  }
}

}  // namespace quorvel
