/*
 * Builds the app's access-control data and answers whether a command call is allowed.
 * resolve_access_table joins the fixed capabilities to the permission manifest by permission
 * identifier, giving per-command allow and deny lists with one grant per command and context.
 * check_access then decides whether the request URL is one of the app's own pages, refuses if any
 * deny grant matches, and otherwise returns every allow grant whose context and labels match. URL
 * patterns are parsed once when the table is resolved and compared with the request URL on each
 * check.
 */
#include "config/access_table.h"

#include <algorithm>
#include <stdexcept>

#include "config/origins.h"
#include "config/view_labels.h"
#include "platform/url.h"

namespace quorvel {

std::vector<Capability> app_capabilities() {
  const std::string service = std::string(SERVICE_ORIGIN) + "/*";
  // Fields run identifier, local, remote URLs, windows, web views, permissions, so these grants
  // bind to web view labels only and no capability names a window.
  return {
      {"bundled-launcher",
       true,
       {},
       {},
       {std::string(kLauncherLabel)},
       {"allow-launcher-commands", "allow-feedback-note"}},
      {"hosted-desktop-request", false, {service}, {}, {std::string(kStudioLabel)}, {"allow-desktop-request"}},
      {"service-feedback",
       false,
       {service, std::string(kDevelopmentOrigin) + "/*"},
       {},
       {std::string(kStudioLabel), std::string(kServiceLoginLabel), std::string(kStudioDevLabel)},
       {"allow-feedback-note"}},
  };
}

PermissionManifest app_permissions() {
  // Every permission a capability lists must appear here or resolve_access_table throws; no
  // permission here has deny entries.
  return {std::string(kAppAclKey),
          {
              {"allow-desktop-request", {"desktop_request", "focus_studio"}, {}},
              {"allow-feedback-note", {"feedback_note"}, {}},
              {"allow-launcher-commands",
               {"app_info", "open_studio", "reload_studio", "update_app", "runner_info", "runner_install_browser",
                "runner_install_connector", "runner_connector_setup", "runner_setup", "runner_chrome_profiles",
                "runner_login", "runner_inspect", "runner_connect", "runner_check", "runner_naver",
                "runner_revoke_connector", "runner_close_login"},
               {}},
          }};
}

std::vector<std::string> shell_permission_manifests() {
  return {"core",           "core:app",  "core:event",   "core:image",  "core:menu", "core:path",
          "core:resources", "core:tray", "core:webview", "core:window", "opener",    "updater"};
}

UrlPattern parse_url_pattern(std::string_view text) {
  UrlPattern pattern;
  pattern.text = std::string(text);
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) throw std::logic_error("bad URL pattern: " + pattern.text);
  pattern.scheme = std::string(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  pattern.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    const int port = std::stoi(std::string(authority.substr(colon + 1)));
    if (port < 0 || port > 65535) throw std::logic_error("bad URL pattern port: " + pattern.text);
    const bool is_default = (pattern.scheme == "https" && port == 443) || (pattern.scheme == "http" && port == 80);
    if (!is_default) pattern.port = static_cast<uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  pattern.host = std::string(authority);
  if (pattern.host.empty()) throw std::logic_error("bad URL pattern host: " + pattern.text);
  return pattern;
}

namespace {

// Path patterns here are literal text with "*" standing for any run of characters.
// The path is the page's, so it is matched in one loop, not a call per character:
// on a mismatch the last "*" takes one more character and the match goes on from there.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Example: pattern "/a*c" on "/abxc": the star is recorded at 2 with star_text 2; "b" fails
  // against "c", so star_text becomes 3 and p returns to 3; "x" fails too, star_text becomes 4;
  // then "c" matches and both ends are reached.
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> sorted_unique(std::vector<std::string> labels) {
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

bool grant_matches(const CommandGrant& grant, const AccessRequest& request, bool local) {
  // A local grant never serves a remote page, nor the reverse; a remote grant also needs its URL
  // pattern to match the request URL.
  if (grant.context.local != local) return false;
  if (!local && !(grant.context.remote && url_pattern_matches(*grant.context.remote, request.url))) return false;
  // Labels carry no wildcards, so each pattern matches only itself; web views first.
  for (const auto& label : grant.webview_labels) {
    if (label == request.webview_label) return true;
  }
  for (const auto& label : grant.window_labels) {
    if (label == request.window_label) return true;
  }
  return false;
}

}  // namespace

bool url_pattern_matches(const UrlPattern& pattern, std::string_view text) {
  const auto url = parse_url(text);
  if (!url || url->scheme != pattern.scheme || url->host != pattern.host || url->port != pattern.port) return false;
  // An empty or "/" path in a pattern matches any path.
  if (pattern.path.empty() || pattern.path == "/") return true;
  return glob_matches(pattern.path, url->path.empty() ? "/" : url->path);
}

AccessTable resolve_access_table(const std::vector<Capability>& capabilities, const PermissionManifest& manifest) {
  AccessTable table;
  for (const auto& capability : capabilities) {
    for (const auto& permission_id : capability.permissions) {
      const auto permission = std::find_if(manifest.permissions.begin(), manifest.permissions.end(),
                                           [&](const auto& p) { return p.identifier == permission_id; });
      // A capability naming a permission absent from the manifest is a fault of the program and
      // stops resolution.
      if (permission == manifest.permissions.end()) throw std::logic_error("unknown permission " + permission_id);
      std::vector<GrantContext> contexts;
      // A local capability gives one context for the app's pages, plus one per remote URL pattern;
      // each command gets a grant in every context, so a command reached through several
      // permissions or capabilities holds several grants.
      if (capability.local) contexts.push_back({true, std::nullopt});
      for (const auto& url : capability.remote_urls) contexts.push_back({false, parse_url_pattern(url)});
      const auto add = [&](auto& map, const std::vector<std::string>& commands) {
        for (const auto& command : commands) {
          for (const auto& context : contexts) {
            map[command].push_back(
                CommandGrant{context, sorted_unique(capability.windows), sorted_unique(capability.webviews)});
          }
        }
      };
      add(table.allowed, permission->allow);
      add(table.denied, permission->deny);
    }
  }
  // Only the app's own manifest is kept; the shell manifest names are listed but add no grants.
  table.manifests.push_back(manifest);
  table.shell_manifests = shell_permission_manifests();
  return table;
}

Result<std::vector<CommandGrant>> check_access(const AccessTable& table, const AccessRequest& request) {
  const bool local = is_app_local_url(request.url);
  const auto refused = [&] { return fail("Command " + std::string(request.command) + " not allowed by ACL"); };
  // Deny is checked first: one matching deny grant refuses the call even when allow grants would
  // match.
  if (const auto denied = table.denied.find(std::string(request.command)); denied != table.denied.end()) {
    for (const auto& grant : denied->second) {
      if (grant_matches(grant, request, local)) return refused();
    }
  }
  const auto allowed = table.allowed.find(std::string(request.command));
  // A command with no allow entry is refused with the same message as one whose grants all fail to
  // match.
  if (allowed == table.allowed.end()) return refused();
  std::vector<CommandGrant> matches;
  for (const auto& grant : allowed->second) {
    if (grant_matches(grant, request, local)) matches.push_back(grant);
  }
  if (matches.empty()) return refused();
  return matches;
}

}  // namespace quorvel
