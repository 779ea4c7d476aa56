#pragma once

#include <string>
#include <string_view>

#include "platform/command.h"
#include "runner/runner_host.h"

namespace quorvel {

// The studio's request to connect through the Chrome extension.
bool is_connector_request(std::string_view path, std::string_view method, const Json& body);

// Blocking: sends `input` with desktop-request; a connector request the
// service accepted (status 200) then installs the Chrome connector. The result
// as JSON text, keys in ascending byte order.
Result<std::string> relay_desktop_request(RunnerHost& host, Json input, bool connector_request);

}  // namespace quorvel
