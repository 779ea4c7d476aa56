/*
 * Turns the application context into what the shell takes: window specs copied from the configured
 * windows, and two callbacks that share the context through a shared pointer.
 */
#include "config/shell_content.h"

#include "config/asset_response.h"

namespace quorvel {

std::vector<WindowSpec> window_specs(const AppConfig& config) {
  std::vector<WindowSpec> specs;
  for (const auto& window : config.windows) {
    specs.push_back({window.label, window.title, window.url, window.width, window.height, window.min_width,
                     window.min_height, window.resizable});
  }
  return specs;
}

ShellContent shell_content(std::shared_ptr<const AppContext> context) {
  ShellContent content;
  content.windows = window_specs(context->config);
  content.check_access = [context](const AccessRequest& request) -> Status {
    auto granted = check_access(context->access, request);
    // The shell needs only allow or refuse, so the matching grants are dropped and only the
    // refusal text is passed on.
    if (!granted) return fail(granted.error());
    return {};
  };
  content.local_asset = [context](std::string_view path) { return serve_local_asset(*context, path); };
  return content;
}

}  // namespace quorvel
