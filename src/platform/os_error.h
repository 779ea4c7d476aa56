#pragma once

#include <string>
#include <system_error>

namespace quorvel {

// "No such file or directory (os error 2)": the system's description followed by the number.
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

}  // namespace quorvel
