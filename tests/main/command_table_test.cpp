#include "main/commands/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/access_table.h"

namespace quorvel {
namespace {

std::set<std::string> names_where(auto keep) {
  std::set<std::string> names;
  for (const auto& entry : command_table()) {
    if (keep(entry)) names.emplace(entry.name);
  }
  return names;
}

// A command the access table grants but the table lacks would pass the check
// and then be answered "not found"; one the table has but nobody is granted
// could never be called.
TEST(CommandTable, NamesTheCommandsTheAccessTableGrants) {
  const auto all = names_where([](const CommandEntry&) { return true; });
  EXPECT_EQ(command_table().size(), 20u);
  EXPECT_EQ(all.size(), command_table().size()) << "a name appears twice";

  const AccessTable access = resolve_access_table(app_capabilities(), app_permissions());
  std::set<std::string> granted;
  for (const auto& [name, grants] : access.allowed) granted.insert(name);
  EXPECT_EQ(all, granted);
  for (const auto& [name, grants] : access.denied) EXPECT_TRUE(all.contains(name)) << name;
}

// Only the two commands that answer at once from the window itself; the note
// commands read and write files and run as tasks.
TEST(CommandTable, OnlyTheTwoWindowCommandsRunInPlace) {
  EXPECT_EQ(names_where([](const CommandEntry& e) { return e.runs_on == RunsOn::ui_thread; }),
            (std::set<std::string>{"app_info", "focus_studio"}));
  for (const auto& entry : command_table()) {
    EXPECT_TRUE(entry.runs_on == RunsOn::bridge_line ? entry.bridge_body != nullptr : entry.body != nullptr)
        << entry.name;
    EXPECT_EQ(find_command(entry.name), &entry);
  }
  EXPECT_EQ(find_command("App_info"), nullptr);
  EXPECT_EQ(find_command("app_info "), nullptr);
}

// Every command that talks to the bridge takes its place in the bridge line as
// its call arrives; the others never hold that line up.
TEST(CommandTable, TheBridgeCommandsTakeAPlaceInTheBridgeLine) {
  EXPECT_EQ(names_where([](const CommandEntry& e) { return e.runs_on == RunsOn::bridge_line; }),
            (std::set<std::string>{"runner_setup", "runner_chrome_profiles", "runner_close_login", "runner_login",
                                   "runner_inspect", "runner_check", "runner_naver", "runner_connect",
                                   "runner_revoke_connector", "runner_connector_setup", "desktop_request"}));
}

}  // namespace
}  // namespace quorvel
