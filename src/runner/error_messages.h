#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The Korean message for a bridge error code; unknown or absent codes get the default.
std::string runner_error_message(std::optional<std::string_view> code);

// A failed bridge operation: the text for the page and, when the bridge itself
// refused the request, the error code it gave, so callers branch on the code.
struct RunnerFailure {
  std::string message;
  std::optional<std::string> code = {};
};

}  // namespace quorvel
