#pragma once

// The service's session cookie: which cookie of the shared store is the
// session, and the object the bridge receives for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command.h"
#include "platform/shell.h"

namespace quorvel {

inline constexpr std::string_view kLoginStateUnreadable = "로그인 상태를 읽지 못했어요.";

// SERVICE_ORIGIN read as a URL: the origin with the path "/".
std::string service_cookie_url();

bool is_service_session_cookie(const Cookie& cookie);
// The first cookie in store order that passes the rule; the rest are ignored.
std::optional<Cookie> pick_session_cookie(const std::vector<Cookie>& cookies);
// Whole seconds since the Unix epoch; empty for a cookie without an expiry date.
std::optional<int64_t> cookie_expiry_seconds(const Cookie& cookie);

// {cookieName, expires, sessionToken}; null without a cookie; the login_required
// message for a cookie without an expiry date.
Result<Json> session_cookie_payload(const std::optional<Cookie>& cookie);

}  // namespace quorvel
