#pragma once

// Hands the service login of the `service-login` view to the bridge.

#include <string>
#include <string_view>

#include "platform/command.h"
#include "platform/shell.h"
#include "runner/runner_host.h"

namespace quorvel {

inline constexpr std::string_view kLoginNotStarted = "Quorvel 로그인 시작을 눌러 주세요.";

// {"pending":true}: no session to hand over yet.
Json pending_answer();
bool is_pending_answer(const Json& value);

// Blocking: reads the session cookie through `login_view` and imports it with
// `import-session`. Pending when there is no cookie, or when the bridge refused
// it as a stale login (the cookie is then deleted).
Result<Json> import_login_session(WebView& login_view, const std::string& profile_id, RunnerHost& host);

}  // namespace quorvel
