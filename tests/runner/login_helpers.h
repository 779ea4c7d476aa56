#pragma once

// Small helpers for the login, connector, Chromium and relay tests: a
// throw-away directory, a scoped environment variable, and a runner layout
// whose bundled files are the stand-ins of tests/support.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/command.h"
#include "platform/shell.h"
#include "runner/runner_host.h"
#include "support/runner_fixture.h"

namespace quorvel::login_testing {

namespace fs = std::filesystem;

inline const fs::path kSupportDir = QUORVEL_TEST_SUPPORT_DIR;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-login-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// DATA and RES under one directory, laid out as the program expects.
struct RunnerLayout {
  fs::path data;
  fs::path res;
  RunnerPaths paths() const { return quorvel::testing::runner_paths(data, res); }
};

// Creates the per-user config directory and the bundled pieces: node (a link
// to the machine's node), the connector host and extension stand-ins and the
// Playwright stand-in.
inline RunnerLayout make_layout(const fs::path& base) {
  RunnerLayout layout{base / "data", base / "res"};
  const auto p = layout.paths();
  fs::create_directories(p.runner_root / "config");
  fs::create_directories(p.node_binary.parent_path());
  fs::create_symlink("/usr/bin/node", p.node_binary);
  fs::create_directories(p.connector_host_script.parent_path());
  fs::copy_file(kSupportDir / "connector_host_stand_in.mjs", p.connector_host_script);
  fs::create_directories(p.extension_dir);
  fs::copy_file(kSupportDir / "connector_extension" / "manifest.json", p.extension_dir / "manifest.json");
  fs::create_directories(p.playwright_cli.parent_path());
  fs::copy_file(kSupportDir / "playwright_stand_in.mjs", p.playwright_cli);
  // cli.js is read as a module through its package.
  write_file(p.playwright_cli.parent_path() / "package.json", R"({"type":"module"})");
  fs::create_directories(p.bridge_script.parent_path());
  if (fs::exists(kSupportDir / "stand_in_bridge.mjs"))
    fs::copy_file(kSupportDir / "stand_in_bridge.mjs", p.bridge_script);
  return layout;
}

// The stand-in bridge answers its requests by the steps in <root>/script.json.
inline void bridge_steps(const RunnerLayout& layout, const Json& steps) {
  write_file(layout.paths().runner_root / "script.json", Json{{"steps", steps}}.dump());
}
// One step: reply with this result, or fail with this error code.
inline Json reply_result(const Json& result) { return Json::array({{{"do", "reply"}, {"result", result}}}); }
inline Json reply_error(const std::string& code) {
  return Json::array({{{"do", "reply"}, {"ok", false}, {"error", code}}});
}
// Every request line the stand-in bridge received, parsed.
inline std::vector<Json> bridge_requests(const RunnerLayout& layout) {
  std::vector<Json> out;
  std::istringstream lines(read_file(layout.paths().runner_root / "received"));
  for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
  return out;
}
inline bool bridge_started(const RunnerLayout& layout) { return fs::exists(layout.paths().runner_root / "starts"); }

inline Cookie session_cookie(std::string name, std::string value, std::optional<CookieExpiry> expires,
                             std::optional<bool> secure = true, std::optional<bool> http_only = true) {
  Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = "app.quorvel.kr";
  c.path = "/";
  c.expires = expires;
  c.secure = secure;
  c.http_only = http_only;
  return c;
}

// 2030-01-01T09:00:00+09:00, which is 2030-01-01T00:00:00Z.
inline constexpr int64_t kNewYear2030Utc = 1893456000;
inline constexpr CookieExpiry kSeoulNewYear2030{kNewYear2030Utc + 9 * 3600, 9 * 3600};

inline std::shared_ptr<RunnerHost> make_host(const RunnerLayout& layout, RunnerLimits limits = {}) {
  return std::make_shared<RunnerHost>(layout.paths(), "device-1", limits);
}

}  // namespace quorvel::login_testing
