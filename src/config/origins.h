#pragma once

#include <string_view>

namespace quorvel {

// The service's https origin, chosen when the program is built.
inline constexpr std::string_view SERVICE_ORIGIN = QUORVEL_SERVICE_ORIGIN;
inline constexpr std::string_view MARKETING_ORIGIN = "https://quorvel.kr";
inline constexpr std::string_view KAKAO_ACCOUNTS_ORIGIN = "https://accounts.kakao.com";
inline constexpr std::string_view KAKAO_AUTH_ORIGIN = "https://kauth.kakao.com";
// Where a development studio would load from; refused in this build.
inline constexpr std::string_view DEVELOPMENT_ORIGIN = "http://127.0.0.1:4173";

}  // namespace quorvel
