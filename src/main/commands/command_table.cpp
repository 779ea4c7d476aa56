/*
 * Keeps the twenty page commands in one fixed array and gives two ways into it: the whole array as
 * a span, for whoever walks every entry, or one entry found by its name. Entries that run in the
 * bridge line leave body null and set bridge_body instead. Every other entry sets body and leaves
 * bridge_body at its null default, so the dispatcher must pick the pointer that matches runs_on.
 */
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
    {"runner_setup", nullptr, RunsOn::bridge_line, runner_setup_command},
    {"runner_chrome_profiles", nullptr, RunsOn::bridge_line, runner_chrome_profiles_command},
    {"runner_close_login", nullptr, RunsOn::bridge_line, runner_close_login_command},
    {"runner_login", nullptr, RunsOn::bridge_line, runner_login_command},
    {"runner_inspect", nullptr, RunsOn::bridge_line, runner_inspect_command},
    {"runner_check", nullptr, RunsOn::bridge_line, runner_check_command},
    {"runner_naver", nullptr, RunsOn::bridge_line, runner_naver_command},
    {"runner_connect", nullptr, RunsOn::bridge_line, runner_connect_command},
    {"runner_revoke_connector", nullptr, RunsOn::bridge_line, runner_revoke_connector_command},
    {"runner_install_connector", runner_install_connector_command, RunsOn::task},
    {"runner_connector_setup", nullptr, RunsOn::bridge_line, runner_connector_setup_command},
    {"desktop_request", nullptr, RunsOn::bridge_line, desktop_request_command},
}};

}  // namespace

// A span over the static array itself, so it stays valid for the whole run and costs no copy.
std::span<const CommandEntry> command_table() { return kCommands; }

// Compares whole names exactly, so a prefix or a change of case finds nothing; the scan returns
// the first match and gives null once it passes the last entry.
const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace quorvel
