#pragma once

// One bridge operation, run as a job of the host's bridge queue (anywhere
// else it is refused): take the bridge lock, start the bridge if none runs,
// write one request line and wait for the reply with its id.

#include <string>
#include <string_view>

#include "platform/command.h"
#include "runner/error_messages.h"
#include "runner/runner_host.h"

namespace quorvel {

// The result as compact JSON text with objects' keys in ascending byte order,
// ready to be passed on unread.
Result<std::string> runner_request_text(RunnerHost& host, std::string_view operation, Json input);
// The result parsed, for callers that read it.
Result<Json> runner_request(RunnerHost& host, std::string_view operation, Json input);
// The same, with the bridge's error code kept when the bridge refused the request.
std::expected<Json, RunnerFailure> runner_request_with_code(RunnerHost& host, std::string_view operation, Json input);
// close-login with {}; the result value is dropped.
Status send_close_login(RunnerHost& host);

}  // namespace quorvel
