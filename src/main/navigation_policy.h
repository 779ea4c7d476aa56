#pragma once

// What a service view may load: its four allowed origins stay in the view,
// other https addresses go to the system browser, everything else is dropped.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace quorvel {

// Allowed addresses load in the view; other https addresses are external, and
// handed to the system browser when the view's own page would leave for them.
NavigationAnswer on_service_navigation(const std::weak_ptr<App>& app, std::string_view service_origin,
                                       const std::string& url);
// Never opens a window: an allowed address loads in the view labelled `label`.
void on_service_new_window(App& app, std::string_view service_origin, const std::string& label, const std::string& url);

// The origins a service view's own page may show: the service's, the marketing
// site's and the two Kakao login origins.
std::vector<std::string> service_document_origins(std::string_view service_origin);

// The launcher view shows the program's own pages only: an https address goes
// to the system browser, anything else is dropped, and no window opens.
NavigationAnswer on_launcher_navigation(const std::weak_ptr<App>& app, const std::string& url);
void on_launcher_new_window(App& app, const std::string& url);
// Completes the spec of the launcher view with its handlers and its one origin.
void set_up_launcher_view(App& app, WebViewSpec& spec);

// The handlers a service view is built with. They hold the application weakly,
// so a view never keeps it alive; once it is gone they refuse everything.
NavigationHandler service_navigation_handler(const std::weak_ptr<App>& app, std::string service_origin);
NewWindowHandler service_new_window_handler(const std::weak_ptr<App>& app, std::string service_origin,
                                            std::string label);

}  // namespace quorvel
