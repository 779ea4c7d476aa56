#pragma once

// The twenty names the pages may call, written out here rather than taken
// from the command table, so that a command missing from the table fails.

#include <array>
#include <string_view>

namespace quorvel::testing {

inline constexpr std::array<std::string_view, 20> kTwentyCommands{
    "app_info",
    "focus_studio",
    "feedback_note",
    "open_studio",
    "reload_studio",
    "update_app",
    "runner_info",
    "runner_install_browser",
    "runner_setup",
    "runner_chrome_profiles",
    "runner_close_login",
    "runner_login",
    "runner_inspect",
    "runner_check",
    "runner_naver",
    "runner_connect",
    "runner_revoke_connector",
    "runner_install_connector",
    "runner_connector_setup",
    "desktop_request",
};

}  // namespace quorvel::testing
