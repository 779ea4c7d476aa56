/*
 * Builds the fixed application configuration and the context the shell runs with, and renders the
 * page content-security policy. build_app_context calls build_app_config, parses the configured
 * version into the package info and resolves the access table, so a bad version or an unknown
 * permission stops start-up.
 */
#include "config/app_config.h"

#include "config/origins.h"
#include "config/view_labels.h"

namespace quorvel {

AppConfig build_app_config() {
  AppConfig config;
  config.product_name = "Quorvel";
  config.version = "0.2.0";
  config.identifier = std::string(kIdentifier);
  WindowConfig launcher;
  launcher.label = std::string(kLauncherLabel);
  launcher.title = "Quorvel";
  launcher.url = "index.html";
  launcher.width = 1280;
  launcher.height = 860;
  launcher.min_width = 760;
  launcher.min_height = 640;
  launcher.light_theme = true;
  config.windows.push_back(launcher);
  config.csp_directives = {
      "default-src 'self'",
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data:",
      "connect-src ipc: http://ipc.localhost",
      "object-src 'none'",
      "base-uri 'none'",
      "frame-src 'none'",
  };
  config.frontend_dist = "../ui";
  config.bundle_icons = {"icons/icon.png", "icons/icon.ico"};
  nlohmann::ordered_json updater;
  // The update feed is the service origin joined to the fixed feed path, and it is the only
  // endpoint listed.
  updater["endpoints"] = nlohmann::ordered_json::array({std::string(SERVICE_ORIGIN) + std::string(kUpdateFeedPath)});
  updater["pubkey"] = std::string(kUpdaterPubkey);
  config.plugins["updater"] = updater;
  return config;
}

AppContext build_app_context(AssetTable assets) {
  AppContext context;
  context.config = build_app_config();
  context.assets = std::move(assets);
  // A version that does not parse is a fault of this program: start-up stops.
  context.package = PackageInfo{"Quorvel", parse_semver(context.config.version).value(), "Quorvel",
                                "Vessora desktop client", "vessora-desktop"};
  context.access = resolve_access_table(app_capabilities(), app_permissions());
  return context;
}

std::string content_security_policy(const AppConfig& config, const std::vector<std::string>& script_hashes) {
  std::string policy;
  for (const auto& directive : config.csp_directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
    // Directives are joined with "; " in order, and hashes follow any directive starting with
    // "script-src": "default-src 'self'" and "script-src 'self'" with hash 'sha256-X' give
    // "default-src 'self'; script-src 'self' 'sha256-X'".
    if (directive.starts_with("script-src")) {
      for (const auto& hash : script_hashes) policy += " " + hash;
    }
  }
  return policy;
}

}  // namespace quorvel
