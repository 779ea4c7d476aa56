#include "main/navigation_policy.h"

#include <iostream>

#include "main/caller_checks.h"

namespace quorvel {
namespace {

void open_externally(App& app, const std::string& url) {
  if (auto opened = app.open_in_browser(url); !opened) {
    std::cerr << "Unable to open external link: " << opened.error() << '\n';
  }
}

}  // namespace

NavigationAnswer on_service_navigation(const std::weak_ptr<App>& app, std::string_view service_origin,
                                       const std::string& url) {
  if (is_allowed_service_url(url, service_origin)) return {NavigationAnswer::Kind::load, nullptr};
  if (!is_external_https_url(url)) return {NavigationAnswer::Kind::refuse, nullptr};
  return {NavigationAnswer::Kind::external, [app, url] {
            if (auto alive = app.lock()) open_externally(*alive, url);
          }};
}

void on_service_new_window(App& app, std::string_view service_origin, const std::string& label,
                           const std::string& url) {
  if (is_allowed_service_url(url, service_origin)) {
    if (auto view = app.get_webview(label)) {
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
