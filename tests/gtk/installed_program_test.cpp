// Runs the program as `cmake --install` laid it out under QUORVEL_INSTALL_PREFIX,
// started through its desktop entry's Exec line, with the stand-in runner files
// put where an installed program looks for them.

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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The viewable top-level window that `pid` opened.
std::optional<::Window> window_of(::Display* display, pid_t pid) {
  ::Window root, parent;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::optional<::Window> found;
  XSync(display, False);
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      found = children[i];
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// The class part of the window's WM_CLASS.
std::string window_class(::Display* display, ::Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return {};
  std::string text = hint.res_class ? hint.res_class : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  return text;
}

// What a window manager sends when the user closes the window.
void close_window(::Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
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

TEST(InstalledProgram, StartsFromItsDesktopEntryAndFindsItsResourceDirectory) {
  const char* prefix_text = std::getenv("QUORVEL_INSTALL_PREFIX");
  ASSERT_TRUE(prefix_text) << "QUORVEL_INSTALL_PREFIX names the prefix that cmake --install filled";
  const fs::path prefix = prefix_text;
  const fs::path entry = prefix / kEntry;
  const std::string exec = entry_value(entry, "Exec");
  ASSERT_EQ(exec, "vessora-desktop") << entry;
  const fs::path program = prefix / "bin" / exec;
  ASSERT_TRUE(fs::is_regular_file(program));
  const std::string icon = entry_value(entry, "Icon");
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor" / dir / "apps" / (icon + ".png"))) << dir;
  }
  quorvel::testing::lay_resource_dir(prefix / "lib" / "vessora-desktop");

  // The server resets when its last client leaves, so opening may take a retry.
  ::Display* display = nullptr;
  wait_until([&] { return (display = XOpenDisplay(nullptr)) != nullptr; }, 5s);
  ASSERT_TRUE(display) << "the installed program's test needs a display";
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  char home_template[] = "/tmp/quorvel-installed-test-XXXXXX";
  const fs::path home = mkdtemp(home_template);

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
  EXPECT_TRUE(wait_until([&] { return (window = window_of(display, pid)).has_value(); }, 30s)) << read(err);
  // A launcher groups the window under the entry only when the two agree.
  if (window) {
    EXPECT_EQ(window_class(display, *window), entry_value(entry, "StartupWMClass"));
  }

  const fs::path data = home / "data" / "kr.quorvel.desktop";
  EXPECT_TRUE(wait_until([&] { return fs::is_regular_file(data / "runner/config/device-id"); }, 20s)) << read(err);
  // The page's first commands, app_info and then runner_login, go out as soon as
  // it has loaded; runner_login's "close-login" reaching the bridge under the
  // installed resource directory shows the page ran and its calls were answered.
  EXPECT_TRUE(wait_until([&] { return read(data / "runner/received").find("close-login") != std::string::npos; }, 30s))
      << read(err);

  if (window) close_window(display, *window);
  int status = -1;
  const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << read(err);
  XCloseDisplay(display);
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
