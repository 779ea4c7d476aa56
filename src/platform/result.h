#pragma once

#include <expected>
#include <string>

namespace quorvel {

// Failures travel as plain message texts, unchanged, up to the page.
template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace quorvel
