#pragma once

// Which web view, on which page, may call which command. The capabilities and
// permissions are data; the table the shell consults is resolved from them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/shell.h"

namespace quorvel {

struct Capability {
  std::string identifier;
  bool local = false;
  std::vector<std::string> remote_urls;  // URL patterns, e.g. "https://host/*"
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};

struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionManifest {
  std::string key;
  std::vector<CommandPermission> permissions;
};

// A parsed URL pattern: exact scheme, host and port; path "/*"-style prefix.
struct UrlPattern {
  std::string text;
  std::string scheme;
  std::string host;
  std::optional<uint16_t> port;  // absent: the scheme's default port
  std::string path;              // "*" matches any path
  bool operator==(const UrlPattern& other) const { return text == other.text; }
};

struct GrantContext {
  bool local = false;
  std::optional<UrlPattern> remote;
  bool operator==(const GrantContext&) const = default;
};

struct CommandGrant {
  GrantContext context;
  std::vector<std::string> window_labels;   // sorted, no repeats
  std::vector<std::string> webview_labels;  // sorted, no repeats
  bool operator==(const CommandGrant&) const = default;
};

struct AccessTable {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::vector<PermissionManifest> manifests;  // the app's own under "__app-acl__"
  std::vector<std::string> shell_manifests;   // the shell's standard manifests; none is granted
};

inline constexpr std::string_view kAppAclKey = "__app-acl__";

std::vector<Capability> app_capabilities();
PermissionManifest app_permissions();
std::vector<std::string> shell_permission_manifests();

// Parses "<scheme>://<host>[:<port>]/<path>" with "*" wildcards in the path.
// A bad pattern is a fault of the program.
UrlPattern parse_url_pattern(std::string_view text);
bool url_pattern_matches(const UrlPattern& pattern, std::string_view url);

AccessTable resolve_access_table(const std::vector<Capability>& capabilities, const PermissionManifest& manifest);

// The matching grants, or "Command {} not allowed by ACL".
Result<std::vector<CommandGrant>> check_access(const AccessTable& table, const AccessRequest& request);

}  // namespace quorvel
