/*
 * Decides what the launcher view and the service views may load or open. Each navigation answer is
 * load, refuse or external. An external answer carries a callback that opens the address in the
 * system browser only if the application still exists. The launcher accepts only the served local
 * origin and service views only their allowed origins; in both, other https addresses are handed
 * off and the rest refused. New-window requests never create a window: an allowed service address
 * is navigated in the labelled view instead.
 */
#include "main/navigation_policy.h"

#include <iostream>

#include "config/origins.h"
#include "main/caller_checks.h"
#include "platform/url.h"

namespace quorvel {
namespace {

void open_externally(App& app, const std::string& url) {
  if (auto opened = app.open_in_browser(url); !opened) {
    std::cerr << "Unable to open external link: " << opened.error() << '\n';
  }
}

// The callback captures the weak pointer, not the app, so a hand-off run after shutdown does
// nothing.
NavigationAnswer hand_off_external(const std::weak_ptr<App>& app, const std::string& url) {
  return {NavigationAnswer::Kind::external, [app, url] {
            if (auto alive = app.lock()) open_externally(*alive, url);
          }};
}

// Only the form the shell serves the launcher page under: the plain and secure
// web forms of the local origin name a host of the network, not the shell.
const std::string kServedLocalOrigin = std::string(kLocalScheme) + "://" + std::string(kLocalSchemeHost);

// An explicit port, user name or password makes the address something other than the served page,
// so it is not loaded.
bool is_served_local_page(const std::string& url) {
  const auto parsed = parse_url(url);
  return parsed && parsed->scheme == kLocalScheme && parsed->host == kLocalSchemeHost && !parsed->port &&
         parsed->username.empty() && !parsed->has_password;
}

}  // namespace

NavigationAnswer on_service_navigation(const std::weak_ptr<App>& app, std::string_view service_origin,
                                       const std::string& url) {
  // The allowed-origin check comes before the https check, so allowed service addresses load in
  // the view rather than going to the browser.
  if (is_allowed_service_url(url, service_origin)) return {NavigationAnswer::Kind::load, nullptr};
  if (!is_external_https_url(url)) return {NavigationAnswer::Kind::refuse, nullptr};
  return hand_off_external(app, url);
}

std::vector<std::string> service_document_origins(std::string_view service_origin) {
  const auto origins = allowed_service_origins(service_origin);
  return {origins.begin(), origins.end()};
}

NavigationAnswer on_launcher_navigation(const std::weak_ptr<App>& app, const std::string& url) {
  if (is_served_local_page(url)) return {NavigationAnswer::Kind::load, nullptr};
  if (!is_external_https_url(url)) return {NavigationAnswer::Kind::refuse, nullptr};
  return hand_off_external(app, url);
}

void on_launcher_new_window(App& app, const std::string& url) {
  // Non-https addresses are dropped without a log line.
  if (is_external_https_url(url)) open_externally(app, url);
}

void set_up_launcher_view(App& app, WebViewSpec& spec) {
  spec.on_navigation = [app = app.weak_from_this()](const std::string& url) -> NavigationAnswer {
    // Once the application is gone, every navigation is refused.
    if (app.expired()) return {NavigationAnswer::Kind::refuse, nullptr};
    return on_launcher_navigation(app, url);
  };
  spec.on_new_window = [app = app.weak_from_this()](const std::string& url) {
    if (auto alive = app.lock()) on_launcher_new_window(*alive, url);
  };
  spec.document_origins = {kServedLocalOrigin};
}

void on_service_new_window(App& app, std::string_view service_origin, const std::string& label,
                           const std::string& url) {
  if (is_allowed_service_url(url, service_origin)) {
    if (auto view = app.get_webview(label)) {
      // A failed navigation is only logged, since the new-window request has no caller to answer.
      if (auto navigated = view->navigate(url); !navigated) {
        std::cerr << "Navigation failed: " << navigated.error() << '\n';
      }
    }
    return;
  }
  if (is_external_https_url(url)) open_externally(app, url);
}

NavigationHandler service_navigation_handler(const std::weak_ptr<App>& app, std::string service_origin) {
  return [app, origin = std::move(service_origin)](const std::string& url) -> NavigationAnswer {
    if (app.expired()) return {NavigationAnswer::Kind::refuse, nullptr};
    return on_service_navigation(app, origin, url);
  };
}

NewWindowHandler service_new_window_handler(const std::weak_ptr<App>& app, std::string service_origin,
                                            std::string label) {
  return [app, origin = std::move(service_origin), label = std::move(label)](const std::string& url) {
    if (auto alive = app.lock()) on_service_new_window(*alive, origin, label, url);
  };
}

}  // namespace quorvel
