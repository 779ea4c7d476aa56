#pragma once

// The parts of a URL that the origin rules read, parsed by libcurl's URL API
// and normalised the way a browser reports an address (WHATWG-style).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct ParsedUrl {
  std::string scheme;    // lower case, without ":"
  std::string username;  // empty when there is none
  bool has_password = false;
  std::string host;              // lower case for special schemes
  std::optional<uint16_t> port;  // absent when not given or the scheme's default
  std::string path;
  // ASCII serialisation of the origin; "null" for an opaque origin.
  std::string origin;
};

std::optional<ParsedUrl> parse_url(std::string_view text);

// The shell's local app origin in its three forms.
inline constexpr std::string_view kLocalScheme = "quorvel";
inline constexpr std::string_view kLocalSchemeHost = "localhost";
inline constexpr std::string_view kLocalPlainOrigin = "http://quorvel.localhost";
inline constexpr std::string_view kLocalSecureOrigin = "https://quorvel.localhost";
// Where the launcher page lives.
inline constexpr std::string_view kLocalIndexUrl = "quorvel://localhost/index.html";

}  // namespace quorvel
