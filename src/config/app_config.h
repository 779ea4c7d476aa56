#pragma once

// The configuration compiled into the program: identity, the one window, the
// launcher page's content-security policy and the updater settings.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/access_table.h"
#include "config/asset_table.h"
#include "platform/semantic_version.h"

namespace quorvel {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  bool light_theme = false;
  bool resizable = true;
};

struct PackageInfo {
  std::string name;
  SemVer version;  // the configuration's version, parsed
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Directives in order; script-src gets the page's hashes added when served.
  std::vector<std::string> csp_directives;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  // plugin name -> settings; keys of each object in declared order.
  std::map<std::string, nlohmann::ordered_json> plugins;
};

struct AppContext {
  AppConfig config;
  AssetTable assets;
  PackageInfo package;
  AccessTable access;
};

inline constexpr std::string_view kIdentifier = "kr.quorvel.desktop";
// Set when the program is built (UPDATER_PUBKEY), so that whoever publishes
// builds names the key that their packages are signed with.
inline constexpr std::string_view kUpdaterPubkey = QUORVEL_UPDATER_PUBKEY;
inline constexpr std::string_view kUpdateFeedPath = "/desktop/stable/latest.json";

AppConfig build_app_config();
AppContext build_app_context(AssetTable assets);

// The policy text with `script_hashes` ("'sha256-...'") added to script-src.
std::string content_security_policy(const AppConfig& config, const std::vector<std::string>& script_hashes);

}  // namespace quorvel
