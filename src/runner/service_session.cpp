/*
 * Picks the service's session cookie out of a cookie list and builds the object the bridge is sent
 * for it. A cookie counts only when it has one of two fixed names and is both secure and
 * HTTP-only. Its expiry is turned from local seconds plus a UTC offset into Unix seconds.
 */
#include "runner/service_session.h"

#include "config/origins.h"
#include "runner/error_messages.h"

namespace quorvel {

std::string service_cookie_url() { return std::string(SERVICE_ORIGIN) + "/"; }

bool is_service_session_cookie(const Cookie& cookie) {
  const bool named = cookie.name == "__Host-quorvel" || cookie.name == "__Host-vessora-marketing";
  return named && cookie.secure == true && cookie.http_only == true;
}

std::optional<Cookie> pick_session_cookie(const std::vector<Cookie>& cookies) {
  for (const auto& cookie : cookies) {
    if (is_service_session_cookie(cookie)) return cookie;
  }
  return std::nullopt;
}

// Unix seconds are the local seconds minus the offset: local 3600 with offset 3600 gives 0.
std::optional<int64_t> cookie_expiry_seconds(const Cookie& cookie) {
  if (!cookie.expires) return std::nullopt;
  int64_t unix_seconds = 0;
  // An instant outside the 64-bit range is no date the bridge could use.
  if (__builtin_sub_overflow(cookie.expires->local_seconds, int64_t{cookie.expires->utc_offset_seconds},
                             &unix_seconds)) {
    return std::nullopt;
  }
  return unix_seconds;
}

Result<Json> session_cookie_payload(const std::optional<Cookie>& cookie) {
  // Having no cookie is not an error here: the bridge gets null.
  if (!cookie) return Json(nullptr);
  const auto expires = cookie_expiry_seconds(*cookie);
  if (!expires) return fail(runner_error_message("login_required"));
  return Json{{"cookieName", cookie->name}, {"expires", *expires}, {"sessionToken", cookie->value}};
}

}  // namespace quorvel
