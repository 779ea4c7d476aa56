/*
 * Declares the two caller guards and the fixed rejection texts they give when a webview is not the
 * launcher or the studio.
 */
#pragma once

#include <string_view>

#include "config/origins.h"
#include "platform/result.h"
#include "platform/shell.h"

namespace quorvel {

inline constexpr std::string_view kLauncherOnly = "This command is available only in the desktop launcher.";
inline constexpr std::string_view kStudioOnly = "This command is available only in the authenticated Quorvel studio.";

Status require_launcher_caller(const WebView& caller);
Status require_studio_caller(const WebView& caller);

}  // namespace quorvel
