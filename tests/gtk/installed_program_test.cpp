// Runs the program as `cmake --install` laid it out, started through its
// desktop entry's Exec line, with the stand-in runner files put where the
// installed program looks for them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/runner_fixture.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with the headers above.
#include "x_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kEntry = "share/applications/kr.quorvel.desktop.desktop";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string entry_value(const fs::path& entry, const char* key) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
  g_autofree char* value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
  return value ? value : "";
}

template <typename Check>
bool wait_until(Check check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// install_check.sh names the installed files (the entry, the resource and icon
// directories, under DESTDIR when there is one) and the DESTDIR.
TEST(InstalledProgram, StartsFromItsDesktopEntryAndFindsItsResourceDirectory) {
  const fs::path entry = env("QUORVEL_INSTALL_ENTRY");
  ASSERT_FALSE(entry.empty()) << "install_check.sh names the installed desktop entry";
  const std::string destdir = env("QUORVEL_INSTALL_DESTDIR");

  // Exec names the program by its full path, so that a prefix outside PATH
  // still launches; DESTDIR is no part of it.
  const std::string exec = entry_value(entry, "Exec");
  g_auto(GStrv) words = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(exec.c_str(), nullptr, &words, nullptr)) << exec;
  ASSERT_EQ(g_strv_length(words), 1u) << exec;
  const fs::path installed = words[0];
  ASSERT_TRUE(installed.is_absolute()) << exec;
  EXPECT_EQ(installed.filename(), "vessora-desktop") << exec;
  const fs::path program = destdir + installed.string();
  ASSERT_TRUE(fs::is_regular_file(program)) << program;

  const std::string icon = entry_value(entry, "Icon");
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_TRUE(fs::is_regular_file(fs::path(env("QUORVEL_INSTALL_ICONS")) / dir / "apps" / (icon + ".png")))
        << dir;
  }
  quorvel::testing::lay_resource_dir(env("QUORVEL_INSTALL_RESOURCES"));

  quorvel::testing::XServer display;
  ASSERT_TRUE(display) << "the installed program's test needs a display";
  std::string home_template = (fs::temp_directory_path() / "quorvel-installed-test-XXXXXX").string();
  const fs::path home = mkdtemp(home_template.data());

  // The page opens the sign-in view on the real service; a closed local proxy keeps it off the network.
  const std::map<std::string, std::string> set = {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"http_proxy", "http://127.0.0.1:9"},
      {"https_proxy", "http://127.0.0.1:9"},
      {"all_proxy", "http://127.0.0.1:9"},
  };
  std::vector<std::string> environment;
  for (char** item = environ; *item; ++item) {
    const std::string text = *item;
    if (!set.contains(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [key, value] : set) environment.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string program_text = program.string();
  char* argv[] = {program_text.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string err = (home / "program.err").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  std::optional<::Window> window;
  EXPECT_TRUE(wait_until(
      [&] {
        const auto windows = display.windows_of(pid);
        if (!windows.empty()) window = windows.front();
        return window.has_value();
      },
      30s))
      << read(err);
  // A launcher groups the window under the entry only when the two agree.
  if (window) {
    EXPECT_EQ(display.window_class(*window), entry_value(entry, "StartupWMClass"));
  }

  const fs::path data = home / "data" / "kr.quorvel.desktop";
  EXPECT_TRUE(wait_until([&] { return fs::is_regular_file(data / "runner/config/device-id"); }, 20s)) << read(err);
  // The page's first commands, app_info and then runner_login, go out as soon as
  // it has loaded; runner_login's "close-login" reaching the bridge under the
  // installed resource directory shows the page ran and its calls were answered.
  EXPECT_TRUE(wait_until([&] { return read(data / "runner/received").find("close-login") != std::string::npos; }, 30s))
      << read(err);

  if (window) display.close(*window);
  int status = -1;
  const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << read(err);
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
