/*
 * Parses semantic version text into a SemVer and ranks two versions. parse_semver first cuts off
 * build metadata after the first "+", then pre-release identifiers after the first "-" of what
 * remains, and finally requires exactly three dot-separated numbers. The helpers in the anonymous
 * namespace check and split each piece. Ranking compares major, minor and patch, puts a version
 * with a pre-release below the same one without, then compares pre-release identifiers and finally
 * build identifiers. Every failure message quotes the whole input text.
 */
#include "platform/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace quorvel {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty pieces are kept: "1..2" gives "1", "", "2", and an empty text gives one empty piece, which
// the identifier checks then reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Rejects empty, non-digit and zero-led parts ("01" fails, "0" passes); from_chars then refuses
// values beyond uint64_t, such as "18446744073709551616".
Result<uint64_t> parse_number(std::string_view part, std::string_view what, std::string_view whole) {
  const auto bad = [&] { return fail("invalid " + std::string(what) + " in version `" + std::string(whole) + "`"); };
  if (!all_digits(part) || (part.size() > 1 && part[0] == '0')) return bad();
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return bad();
  return value;
}

// An all-zero string becomes empty, so "0" and "000" have the same value here.
std::string_view without_leading_zeros(std::string_view digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// Numeric identifiers rank by value and below alphanumeric ones; equal
// prefixes leave the longer list above.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // For example, "2" is below "10" because its digits are shorter, "beta" is above "1", and
  // ["alpha"] is below ["alpha", "1"] by the final length check.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const bool a_numeric = all_digits(a[i]);
    const bool b_numeric = all_digits(b[i]);
    if (a_numeric && b_numeric) {
      // Compared as digit strings, so no size limit; build metadata may carry
      // leading zeros, which only break a tie.
      const std::string_view x = without_leading_zeros(a[i]);
      const std::string_view y = without_leading_zeros(b[i]);
      if (auto by_length = x.size() <=> y.size(); by_length != 0) return by_length;
      if (auto by_digits = x.compare(y) <=> 0; by_digits != 0) return by_digits;
      if (auto by_zeros = a[i].size() <=> b[i].size(); by_zeros != 0) return by_zeros;
      continue;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // A plain byte comparison, so uppercase sorts before lowercase: "Beta" is below "alpha".
    if (auto by_text = a[i].compare(b[i]) <=> 0; by_text != 0) return by_text;
  }
  return a.size() <=> b.size();
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += '.';
    text += part;
  }
  return text;
}

}  // namespace

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out.append("-").append(joined(pre_release));
  if (!build.empty()) out.append("+").append(joined(build));
  return out;
}

// Build metadata takes part in ordering and equality here, so "1.0.0+a" and "1.0.0+b" are unequal.
std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // "1.0.0-rc.1" ranks below "1.0.0".
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(pre_release, other.pre_release); c != 0) return c;
  return compare_identifiers(build, other.build);
}

Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [&](std::string_view what) {
    return fail("invalid " + std::string(what) + " in version `" + std::string(text) + "`");
  };
  std::string_view rest = text;
  SemVer version;
  // Build metadata is cut off first, so a "-" inside it ("1.0.0+a-b") stays in the build and is
  // not read as a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split(rest.substr(plus + 1), '.')) {
      if (!identifier_chars(part)) return invalid("build metadata");
      version.build.emplace_back(part);
    }
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers may not start with zero, while build identifiers may.
      if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) {
        return invalid("pre-release");
      }
      version.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto numbers = split(rest, '.');
  if (numbers.size() != 3) return fail("version `" + std::string(text) + "` is not major.minor.patch");
  auto major = parse_number(numbers[0], "major version", text);
  if (!major) return fail(major.error());
  auto minor = parse_number(numbers[1], "minor version", text);
  if (!minor) return fail(minor.error());
  auto patch = parse_number(numbers[2], "patch version", text);
  if (!patch) return fail(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace quorvel
