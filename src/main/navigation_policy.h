#pragma once

// What a service view may load: its four allowed origins stay in the view,
// other https addresses go to the system browser, everything else is dropped.

#include <memory>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace quorvel {

// Allowed addresses load in the view; other https addresses are external, and
// handed to the system browser when the view's own page would leave for them.
NavigationAnswer on_service_navigation(const std::weak_ptr<App>& app, std::string_view service_origin,
                                       const std::string& url);
// Never opens a window: an allowed address loads in the view labelled `label`.
void on_service_new_window(App& app, std::string_view service_origin, const std::string& label, const std::string& url);

// The handlers a service view is built with. They hold the application weakly,
// so a view never keeps it alive; once it is gone they refuse everything.
NavigationHandler service_navigation_handler(const std::weak_ptr<App>& app, std::string service_origin);
NewWindowHandler service_new_window_handler(const std::weak_ptr<App>& app, std::string service_origin,
                                            std::string label);

}  // namespace quorvel
