#pragma once

// What the local app protocol answers for a path: pure data, so it is tested
// without a display.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_config.h"
#include "platform/result.h"
#include "platform/shell.h"

namespace quorvel {

Result<std::string> brotli_decompress(std::span<const uint8_t> stream);
std::string content_type_for(std::string_view key);
// `path` as the request carries it (percent-encoded).
AssetResponse serve_local_asset(const AppContext& context, std::string_view path);

}  // namespace quorvel
