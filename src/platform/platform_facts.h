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

// Chrome's per-user native-messaging host folder, relative to HOME.
inline constexpr std::string_view kMacosChromeHostDir =
    "Library/Application Support/Google/Chrome/NativeMessagingHosts";
inline constexpr std::string_view kLinuxChromeHostDir = ".config/google-chrome/NativeMessagingHosts";

#if defined(__APPLE__)
inline constexpr std::string_view kChromeHostDir = kMacosChromeHostDir;
#else
inline constexpr std::string_view kChromeHostDir = kLinuxChromeHostDir;
#endif

// The key under which the update feed lists this build's package.
inline constexpr std::string_view kMacosUpdateTarget = "darwin-aarch64";
inline constexpr std::string_view kLinuxUpdateTarget = "linux-x86_64";

#if defined(__APPLE__)
inline constexpr std::string_view kUpdateTarget = kMacosUpdateTarget;
#else
inline constexpr std::string_view kUpdateTarget = kLinuxUpdateTarget;
#endif

}  // namespace quorvel
