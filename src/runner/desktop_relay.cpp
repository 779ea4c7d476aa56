/*
 * Relays a desktop request to the runner and hands back its reply text; when the request is the
 * studio's Chrome-extension connection and the runner answers with status 200, it also installs
 * the Chrome connector before replying.
 */
#include "runner/desktop_relay.h"

#include "runner/connector_install.h"
#include "runner/line_protocol.h"
#include "runner/runner_request.h"

namespace quorvel {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only an integer status equal to 200 counts, signed or unsigned; a float 200.0, a string "200" or
// a missing status all count as not accepted.
bool is_status_200(const Json& result) {
  if (!result.is_object()) return false;
  const auto status = result.find("status");
  if (status == result.end()) return false;
  if (status->is_number_unsigned()) return status->get<uint64_t>() == 200;
  if (status->is_number_integer()) return status->get<int64_t>() == 200;
  return false;
}

}  // namespace

Result<std::string> relay_desktop_request(RunnerHost& host, Json input, bool connector_request) {
  auto result = runner_request_text(host, "desktop-request", std::move(input));
  // Runner failures and ordinary requests pass through unparsed.
  if (!result || !connector_request) return result;
  auto value = parse_result_text(*result);
  if (!value) return fail(std::move(value.error()));
  if (is_status_200(*value)) {
    // An install failure replaces the relayed reply, so the caller sees success only once both
    // files are written.
    if (auto installed = install_chrome_connector(host); !installed) return fail(installed.error());
  }
  return result;
}

bool is_connector_request(std::string_view path, std::string_view method, const Json& body) {
  if (path != "/api/sns-connection") return false;
  constexpr std::string_view kPost = "post";
  if (method.size() != kPost.size()) return false;
  // Compares each byte lowercased against "post", so "POST" or "Post" match.
  for (size_t i = 0; i < kPost.size(); ++i) {
    if (ascii_lower(method[i]) != kPost[i]) return false;
  }
  if (!body.is_object()) return false;
  const auto action = body.find("action");
  return action != body.end() && action->is_string() && action->get_ref<const std::string&>() == "extension";
}

}  // namespace quorvel
