#pragma once

// Whole-file reads and writes with the system's error texts.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorvel {

// The whole file, or the errno of the failure (callers tell "missing" apart).
std::expected<std::string, int> read_whole_file_errno(const std::filesystem::path& path);
// The whole file, or "... (os error N)".
Result<std::string> read_whole_file(const std::filesystem::path& path);
// Creates (with `create_mode`, reduced by the umask) or truncates, then writes everything.
Status write_whole_file(const std::filesystem::path& path, std::string_view content, mode_t create_mode = 0666);

}  // namespace quorvel
