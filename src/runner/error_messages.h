#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The Korean message for a bridge error code; unknown or absent codes get the default.
std::string runner_error_message(std::optional<std::string_view> code);

}  // namespace quorvel
