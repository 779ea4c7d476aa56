#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

bool is_valid_utf8(std::string_view bytes);
// Each invalid UTF-8 sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string path_text_lossy(const std::filesystem::path& path);
// The path as text for one line of a report: lossy as above, with the control
// characters (C0, DEL, C1) and the backslash escaped ("\n", "\u{1b}", "\\"),
// so that no name can end the line or pass for another line.
std::string path_text_one_line(const std::filesystem::path& path);
// Removes white space as Unicode defines it from both ends.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace quorvel
