#pragma once

// Hands the service login of the `service-login` view to the bridge: the
// cookie is read before the operation joins the bridge's line, and a stale
// one is deleted after it has left, so that the line never waits on the
// window.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"
#include "platform/shell.h"
#include "runner/error_messages.h"
#include "runner/runner_host.h"

namespace quorvel {

inline constexpr std::string_view kLoginNotStarted = "Quorvel 로그인 시작을 눌러 주세요.";

// {"pending":true}: no session to hand over yet.
Json pending_answer();
bool is_pending_answer(const Json& value);

// The session cookie of the sign-in view and its expiry in Unix seconds.
struct LoginSession {
  Cookie cookie;
  int64_t expires = 0;
};

// Reads the session cookie through `login_view`; empty when there is none yet.
// Fails when the cookies cannot be read, or with the login_required message
// for a cookie without an expiry date.
Result<std::optional<LoginSession>> read_login_session(WebView& login_view);

// In the bridge's line: `import-session` with the session, the bridge's error
// code kept.
std::expected<Json, RunnerFailure> import_login_session(RunnerHost& host, const LoginSession& session,
                                                        const std::string& profile_id);

// After the line: a session the bridge refused as a stale login has its
// cookie deleted through `login_view`, and the answer is pending; any other
// outcome is passed on.
Result<Json> settle_login_import(WebView& login_view, const LoginSession& session,
                                 std::expected<Json, RunnerFailure> imported);

}  // namespace quorvel
