/*
 * Classifies URLs as the app's own pages, plain external https, or pages a service view may show;
 * each check parses the URL first and answers false when it does not parse.
 */
#include "config/origins.h"

#include "platform/url.h"

namespace quorvel {

bool is_app_local_url(std::string_view text) {
  const auto url = parse_url(text);
  if (!url) return false;
  if (url->origin == kLocalPlainOrigin || url->origin == kLocalSecureOrigin) return true;
  return url->scheme == kLocalScheme && url->host == kLocalSchemeHost;
}

bool is_external_https_url(std::string_view text) {
  const auto url = parse_url(text);
  return url && url->scheme == "https" && url->username.empty() && !url->has_password;
}

std::array<std::string_view, 4> allowed_service_origins(std::string_view service_origin) {
  return {service_origin, kMarketingOrigin, kKakaoAccountsOrigin, kKakaoAuthOrigin};
}

bool is_allowed_service_url(std::string_view text, std::string_view service_origin) {
  const auto url = parse_url(text);
  // A user name or password in the URL refuses it before any origin is compared.
  if (!url || !url->username.empty() || url->has_password) return false;
  for (const std::string_view origin : allowed_service_origins(service_origin)) {
    if (url->origin == origin) return true;
  }
  return false;
}

}  // namespace quorvel
