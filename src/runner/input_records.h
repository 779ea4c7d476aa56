#pragma once

// The `input` records of the workspace and Naver commands. The readers only
// check JSON kinds; the identifier rules run afterwards in the commands.

#include <optional>
#include <string>

#include "platform/command.h"

namespace quorvel {

struct CheckInput {
  std::string profile_id;
  std::string workspace_id;
  std::string account_key;
  std::optional<std::string> chrome_profile_id;
};

struct ConnectInput {
  std::string profile_id;
  std::string workspace_id;
  std::string expected_account_key;
  std::optional<std::string> chrome_profile_id;
};

// An object (members met in byte order of their keys) or an array of exactly
// four elements. Failures are the JSON reader's refusal texts.
Result<CheckInput> read_check_input(const Json& value);
Result<ConnectInput> read_connect_input(const Json& value);

}  // namespace quorvel
