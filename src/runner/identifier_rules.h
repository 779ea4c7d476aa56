#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorvel {

inline constexpr std::string_view kRunnerIdMessage = "소문자, 숫자, 대시, 밑줄만 사용할 수 있습니다.";
inline constexpr std::string_view kChromeProfileMessage = "Chrome 프로필을 다시 선택해 주세요.";

// 1 to 64 bytes of [0-9a-z_-], the first one [0-9a-z].
Result<std::string> validate_runner_id(std::string_view text);
// "Default", or "Profile " and a number from 1 to 65535 (an optional "+" and leading zeros allowed).
Result<std::string> validate_chrome_profile_id(std::string_view text);

}  // namespace quorvel
