#include "main/commands/command_table.h"

#include <array>

#include "main/commands/command_bodies.h"

namespace quorvel {
namespace {

constexpr std::array<CommandEntry, 20> kCommands{{
    {"app_info", app_info_command, RunsOn::ui_thread},
    {"focus_studio", focus_studio_command, RunsOn::ui_thread},
    {"feedback_note", feedback_note_command, RunsOn::arrival_order},
    {"open_studio", open_studio_command, RunsOn::task},
    {"reload_studio", reload_studio_command, RunsOn::task},
    {"update_app", update_app_command, RunsOn::task},
    {"runner_info", runner_info_command, RunsOn::task},
    {"runner_install_browser", runner_install_browser_command, RunsOn::task},
    {"runner_setup", runner_setup_command, RunsOn::task},
    {"runner_chrome_profiles", runner_chrome_profiles_command, RunsOn::task},
    {"runner_close_login", runner_close_login_command, RunsOn::task},
    {"runner_login", runner_login_command, RunsOn::task},
    {"runner_inspect", runner_inspect_command, RunsOn::task},
    {"runner_check", runner_check_command, RunsOn::task},
    {"runner_naver", runner_naver_command, RunsOn::task},
    {"runner_connect", runner_connect_command, RunsOn::task},
    {"runner_revoke_connector", runner_revoke_connector_command, RunsOn::task},
    {"runner_install_connector", runner_install_connector_command, RunsOn::task},
    {"runner_connector_setup", runner_connector_setup_command, RunsOn::task},
    {"desktop_request", desktop_request_command, RunsOn::task},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace quorvel
