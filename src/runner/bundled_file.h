#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace quorvel {

// A supplied runner file: an existing regular file, links followed; otherwise `message`.
Status require_bundled_file(const std::filesystem::path& path, std::string_view message);

}  // namespace quorvel
