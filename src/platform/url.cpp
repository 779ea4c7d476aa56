#include "platform/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace quorvel {
namespace {

struct UrlHandle {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  return std::all_of(scheme.begin(), scheme.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// A browser reads a backslash as "/" in the authority and path of a special
// URL, so a backslash before "@host" ends the host; libcurl would take
// everything before the "@" as a user name and put the URL on that host.
std::string backslashes_as_slashes(std::string_view rest) {
  std::string out(rest);
  const auto end = std::min(out.find_first_of("?#"), out.size());
  std::replace(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
  return out;
}

// One address, read without looking inside a blob: one.
std::optional<ParsedUrl> parse_one(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::nullopt;
  const std::string scheme = lower(std::string(text.substr(0, colon)));
  const std::string special_rest =
      default_port(scheme) ? backslashes_as_slashes(text.substr(colon + 1)) : std::string(text.substr(colon + 1));
  const std::string_view rest = special_rest;

  // Schemes without an authority (data:, mailto:, about:) have an opaque
  // origin; so has blob: until its caller looks at the address it wraps.
  if (scheme == "blob" || !rest.starts_with("//")) {
    if (default_port(scheme)) return std::nullopt;  // a special scheme needs an authority here
    ParsedUrl url;
    url.scheme = scheme;
    url.path = std::string(rest);
    url.origin = "null";
    return url;
  }

  std::unique_ptr<CURLU, UrlHandle> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string owned = scheme + ":" + special_rest;
  if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  ParsedUrl url;
  url.scheme = scheme;
  url.username = part(handle.get(), CURLUPART_USER).value_or("");
  // An empty password is no password, as a browser serialises it away.
  url.has_password = !part(handle.get(), CURLUPART_PASSWORD).value_or("").empty();
  url.host = part(handle.get(), CURLUPART_HOST).value_or("");
  url.path = part(handle.get(), CURLUPART_PATH).value_or("/");
  const auto special_port = default_port(scheme);
  if (special_port) url.host = lower(url.host);
  if (auto port = part(handle.get(), CURLUPART_PORT)) {
    const unsigned long value = std::stoul(*port);
    if (value > 65535) return std::nullopt;
    if (!special_port || value != *special_port) url.port = static_cast<uint16_t>(value);
  }
  if (special_port && scheme != "ftp") {
    if (url.host.empty()) return std::nullopt;
    url.origin = scheme + "://" + url.host + (url.port ? ":" + std::to_string(*url.port) : "");
  } else if (scheme == "ftp") {
    url.origin = scheme + "://" + url.host + (url.port ? ":" + std::to_string(*url.port) : "");
  } else {
    url.origin = "null";
  }
  return url;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // libcurl reads a C string: whatever follows a NUL would go unseen.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  auto url = parse_one(text);
  if (!url || url->scheme != "blob") return url;
  // A blob: address takes the origin of the address it wraps, read once. The
  // page writes that address, and only a tuple origin counts: a blob: inside a
  // blob: has none, so the nesting is never followed further down.
  if (const auto inner = parse_one(url->path); inner && (inner->scheme == "http" || inner->scheme == "https")) {
    url->origin = inner->origin;
  }
  return url;
}

}  // namespace quorvel
