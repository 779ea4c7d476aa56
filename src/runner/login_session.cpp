/*
 * Moves a browser login into the bridge in three steps: it reads the session cookie from the
 * sign-in view, sends it with import-session, and then acts on the bridge's answer. A session the
 * bridge refuses as a stale login has its cookie deleted and yields the pending answer.
 */
#include "runner/login_session.h"

#include "runner/runner_request.h"
#include "runner/service_session.h"

namespace quorvel {

Json pending_answer() { return Json{{"pending", true}}; }

bool is_pending_answer(const Json& value) {
  if (!value.is_object()) return false;
  const auto it = value.find("pending");
  // Pending only when the key is present, boolean and true, so {"pending":false} or
  // {"pending":"true"} is not pending.
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

Result<std::optional<LoginSession>> read_login_session(WebView& login_view) {
  const auto cookies = login_view.cookies_for_url(service_cookie_url());
  if (!cookies) return fail(std::string(kLoginStateUnreadable));
  auto cookie = pick_session_cookie(*cookies);
  // Having no session cookie yet is not an error: the result is an empty optional.
  if (!cookie) return std::optional<LoginSession>();
  const auto expires = cookie_expiry_seconds(*cookie);
  if (!expires) return fail(runner_error_message("login_required"));
  return std::optional<LoginSession>(LoginSession{std::move(*cookie), *expires});
}

std::expected<Json, RunnerFailure> import_login_session(RunnerHost& host, const LoginSession& session,
                                                        const std::string& profile_id) {
  Json input{{"expires", session.expires}, {"profileId", profile_id}, {"sessionToken", session.cookie.value}};
  return runner_request_with_code(host, "import-session", std::move(input));
}

Result<Json> settle_login_import(WebView& login_view, const LoginSession& session,
                                 std::expected<Json, RunnerFailure> imported) {
  if (imported) return std::move(*imported);
  // Only a refusal of the session as a stale login turns into a pending answer.
  if (imported.error().code != "login_required") return fail(std::move(imported.error().message));
  // If the cookie cannot be deleted, that error replaces the pending answer.
  if (auto deleted = login_view.delete_cookie(session.cookie); !deleted) return fail(deleted.error());
  return pending_answer();
}

}  // namespace quorvel
