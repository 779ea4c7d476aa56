#pragma once

// The labels of the web views the program opens. The shell, the access table
// and the caller checks know a view only by its label, compared byte for byte.

#include <string_view>

namespace quorvel {

// The one window and the web view of the launcher page inside it.
inline constexpr std::string_view kLauncherLabel = "launcher";
inline constexpr std::string_view kStudioLabel = "studio";
inline constexpr std::string_view kServiceLoginLabel = "service-login";
// A development studio: never opened in this build, but closed with the others.
inline constexpr std::string_view kStudioDevLabel = "studio-dev";

}  // namespace quorvel
