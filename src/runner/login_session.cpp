#include "runner/login_session.h"

#include "runner/error_messages.h"
#include "runner/runner_request.h"
#include "runner/service_session.h"

namespace quorvel {

Json pending_answer() { return Json{{"pending", true}}; }

bool is_pending_answer(const Json& value) {
  if (!value.is_object()) return false;
  const auto it = value.find("pending");
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

Result<Json> import_login_session(WebView& login_view, const std::string& profile_id, RunnerHost& host) {
  const auto cookies = login_view.cookies_for_url(service_cookie_url());
  if (!cookies) return fail(std::string(kLoginStateUnreadable));
  const auto cookie = pick_session_cookie(*cookies);
  if (!cookie) return pending_answer();
  const auto expires = cookie_expiry_seconds(*cookie);
  if (!expires) return fail(runner_error_message("login_required"));

  Json input{{"expires", *expires}, {"profileId", profile_id}, {"sessionToken", cookie->value}};
  auto result = runner_request_with_code(host, "import-session", std::move(input));
  if (result) return std::move(*result);
  // Only a refusal of the session as a stale login turns into a pending answer.
  if (result.error().code != "login_required") return fail(std::move(result.error().message));
  if (auto deleted = login_view.delete_cookie(*cookie); !deleted) return fail(deleted.error());
  return pending_answer();
}

}  // namespace quorvel
