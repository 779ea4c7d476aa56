/*
 * Decides whether a webview may run a command, from its label and current URL. A URL that cannot
 * be read fails with that error; otherwise a mismatch gets the fixed launcher or studio text.
 */
#include "main/caller_checks.h"

#include "config/origins.h"
#include "config/view_labels.h"
#include "platform/url.h"

namespace quorvel {

Status require_launcher_caller(const WebView& caller) {
  const auto url = caller.url();
  if (!url) return fail(url.error());
  // Both the launcher label and an app-local URL are required; the label alone does not pass.
  if (caller.label() == kLauncherLabel && is_app_local_url(*url)) return {};
  return fail(std::string(kLauncherOnly));
}

Status require_studio_caller(const WebView& caller) {
  const auto url = caller.url();
  if (!url) return fail(url.error());
  if (caller.label() == kStudioLabel) {
    const auto parsed = parse_url(*url);
    // A URL that fails to parse, or carries a username or password, is refused even when its
    // origin matches.
    if (parsed && parsed->username.empty() && !parsed->has_password && parsed->origin == SERVICE_ORIGIN) return {};
  }
  return fail(std::string(kStudioOnly));
}

}  // namespace quorvel
