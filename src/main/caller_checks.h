#pragma once

#include <string_view>

#include "platform/result.h"
#include "platform/shell.h"

namespace quorvel {

inline constexpr std::string_view kLauncherOnly = "This command is available only in the desktop launcher.";
inline constexpr std::string_view kStudioOnly = "This command is available only in the authenticated Quorvel studio.";

Status require_launcher_caller(const WebView& caller);
Status require_studio_caller(const WebView& caller);

bool is_app_local_url(std::string_view url);
bool is_external_https_url(std::string_view url);
bool is_allowed_service_url(std::string_view url, std::string_view service_origin);

}  // namespace quorvel
