/*
 * Checks two kinds of identifier byte by byte and returns the text unchanged when it passes, or a
 * failure carrying the one fixed message of that kind.
 */
#include "runner/identifier_rules.h"

namespace quorvel {
namespace {
bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
}  // namespace

Result<std::string> validate_runner_id(std::string_view text) {
  // The size is tested before front(), so empty text never has its first byte read; any byte
  // outside ASCII fails in the loop below.
  if (text.empty() || text.size() > 64 || !lower_or_digit(text.front())) return fail(std::string(kRunnerIdMessage));
  for (const char c : text) {
    if (!lower_or_digit(c) && c != '_' && c != '-') return fail(std::string(kRunnerIdMessage));
  }
  return std::string(text);
}

Result<std::string> validate_chrome_profile_id(std::string_view text) {
  if (text == "Default") return std::string(text);
  constexpr std::string_view kPrefix = "Profile ";
  if (!text.starts_with(kPrefix)) return fail(std::string(kChromeProfileMessage));
  std::string_view number = text.substr(kPrefix.size());
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return fail(std::string(kChromeProfileMessage));
  unsigned long value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return fail(std::string(kChromeProfileMessage));
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so no digit string can overflow: "Profile 99999" fails on its
    // fifth digit, while "Profile 0042" passes as 42.
    if (value > 65535) return fail(std::string(kChromeProfileMessage));
  }
  // Only zeros, as in "Profile 00", count as zero and fail.
  if (value == 0) return fail(std::string(kChromeProfileMessage));
  return std::string(text);
}

}  // namespace quorvel
