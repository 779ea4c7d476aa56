#pragma once

#include <string_view>

#include "platform/command.h"

namespace quorvel {

// The studio's request to connect through the Chrome extension.
bool is_connector_request(std::string_view path, std::string_view method, const Json& body);

}  // namespace quorvel
