#pragma once

#include <array>
#include <string_view>

namespace quorvel {

// The service's https origin, chosen when the program is built.
inline constexpr std::string_view SERVICE_ORIGIN = QUORVEL_SERVICE_ORIGIN;
inline constexpr std::string_view kMarketingOrigin = "https://quorvel.kr";
inline constexpr std::string_view kKakaoAccountsOrigin = "https://accounts.kakao.com";
inline constexpr std::string_view kKakaoAuthOrigin = "https://kauth.kakao.com";
// Where a development studio would load from; refused in this build.
inline constexpr std::string_view kDevelopmentOrigin = "http://127.0.0.1:4173";

// The program's own pages: the local app scheme, or its plain and secure web forms.
bool is_app_local_url(std::string_view url);
// https without user name or password.
bool is_external_https_url(std::string_view url);
// The origins a service view may show: the service's own, the marketing site
// and the two Kakao login origins.
std::array<std::string_view, 4> allowed_service_origins(std::string_view service_origin);
// `service_origin` or one of the marketing and Kakao origins, without user name or password.
bool is_allowed_service_url(std::string_view url, std::string_view service_origin);

}  // namespace quorvel
