#pragma once

// Where the web engine keeps its storage (cookies, local storage) and its
// cache, inside the application's data directory.

#include <filesystem>

namespace quorvel::gtk {

struct WebStorageDirs {
  std::filesystem::path data;
  std::filesystem::path cache;
};

inline WebStorageDirs web_storage_dirs(const std::filesystem::path& app_data_dir) {
  return {app_data_dir / "webview", app_data_dir / "webview-cache"};
}

}  // namespace quorvel::gtk
