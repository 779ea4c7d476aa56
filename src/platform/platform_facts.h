#pragma once

// Facts that differ between the macOS build and this one. Both sets are kept
// so the macOS values stay tested data.

#include <string_view>

namespace quorvel {

inline constexpr std::string_view kMacosPlatformName = "macos";
inline constexpr std::string_view kLinuxPlatformName = "linux";

#if defined(__APPLE__)
inline constexpr std::string_view kPlatformName = kMacosPlatformName;
#else
inline constexpr std::string_view kPlatformName = kLinuxPlatformName;
#endif

}  // namespace quorvel
