// Runs the real program under the test's display and session bus, with a
// temporary HOME and XDG directories.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runner/identifier_rules.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with the headers above.
#include "x_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One connection for the whole run keeps the server from resetting between tests.
using quorvel::testing::XServer;

XServer& x_server() {
  static XServer server;
  return server;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir_template = (fs::temp_directory_path() / "quorvel-program-test-XXXXXX").string();
    home = mkdtemp(dir_template.data());
    ASSERT_TRUE(display) << "the program tests need a display";
  }
  void TearDown() override {
    for (pid_t pid : started) {
      if (!exit_status(pid, 0ms)) {
        kill(pid, SIGKILL);
        exit_status(pid, 5s);
      }
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  // Starts the program; `unset` names variables to leave out, `set` adds some.
  pid_t start(const std::string& name, std::vector<std::string> unset = {}, std::map<std::string, std::string> set = {},
              std::vector<std::string> arguments = {}) {
    set.emplace("HOME", home.string());
    set.emplace("XDG_DATA_HOME", (home / "data").string());
    set.emplace("XDG_CONFIG_HOME", (home / "config").string());
    set.emplace("XDG_CACHE_HOME", (home / "cache").string());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::string key = text.substr(0, text.find('='));
      if (set.contains(key) || std::find(unset.begin(), unset.end(), key) != unset.end()) continue;
      environment.push_back(text);
    }
    for (const auto& [key, value] : set) environment.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (home / (name + ".err")).string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = arguments.empty() ? std::vector<std::string>{QUORVEL_PROGRAM} : arguments;
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = (home / (name + ".out")).string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    started.push_back(pid);
    return pid;
  }

  std::string stderr_of(const std::string& name) { return read(home / (name + ".err")); }
  std::string stdout_of(const std::string& name) { return read(home / (name + ".out")); }

  // The exit status once the process has ended within `limit`.
  std::optional<int> exit_status(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        std::erase(started, pid);
        finished[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (finished.contains(pid)) return finished[pid];
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  std::vector<::Window> wait_for_windows(pid_t pid, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto windows = display.windows_of(pid);
      if (!windows.empty() || std::chrono::steady_clock::now() > deadline) return windows;
      std::this_thread::sleep_for(50ms);
    }
  }

  fs::path home;
  XServer& display = x_server();
  std::vector<pid_t> started;
  std::map<pid_t, int> finished;
};

TEST_F(Program, OpensTheLauncherWindowAndEndsWhenItIsClosed) {
  const pid_t pid = start("first");
  const auto windows = wait_for_windows(pid);
  ASSERT_EQ(windows.size(), 1u) << stderr_of("first");
  EXPECT_EQ(display.title(windows[0]), "Quorvel");
  unsigned width = 0, height = 0;
  display.geometry(windows[0], width, height);
  EXPECT_EQ(width, 1280u);
  EXPECT_EQ(height, 860u);
  // The setup hook runs right after the window is created: the device identifier appears.
  const fs::path device_id = home / "data/kr.quorvel.desktop/runner/config/device-id";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::is_regular_file(device_id) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(fs::is_regular_file(device_id));

  display.close(windows[0]);
  EXPECT_EQ(exit_status(pid, 20s), std::optional<int>(0)) << stderr_of("first");
  // A running bridge and its shutdown line on close: exit_test.cpp.
}

TEST_F(Program, TerminationSignalsEndItAsClosingTheWindowDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    const pid_t pid = start("signalled");
    ASSERT_EQ(wait_for_windows(pid).size(), 1u) << stderr_of("signalled");
    ASSERT_EQ(kill(pid, signal), 0);
    EXPECT_EQ(exit_status(pid, 20s), std::optional<int>(0)) << strsignal(signal) << ": " << stderr_of("signalled");
  }
  // The bridge's shutdown line on a signal: exit_test.cpp.
}

TEST_F(Program, ASecondStartFocusesTheFirstsWindowOpensNoWindowAndLeavesTheFirstRunning) {
  const pid_t first = start("first");
  const auto windows = wait_for_windows(first);
  ASSERT_EQ(windows.size(), 1u) << stderr_of("first");
  display.focus_nothing();
  ASSERT_NE(display.focus(), windows[0]);
  // Whatever it is given, the second start only hands over to the first.
  const pid_t second = start("second", {}, {}, {QUORVEL_PROGRAM, "--new-window", "https://example.com/"});
  EXPECT_EQ(exit_status(second, 20s), std::optional<int>(0)) << stderr_of("second");
  EXPECT_TRUE(display.windows_of(second).empty());
  EXPECT_EQ(display.windows_of(first), windows);
  // The first one's handler showed and focused its window.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (display.focus() != windows[0] && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(display.focus(), windows[0]);
  EXPECT_FALSE(exit_status(first, 0ms));
  EXPECT_EQ(stderr_of("first").find("Focus failed"), std::string::npos) << stderr_of("first");
}

TEST_F(Program, RunsAloneWithoutASessionBus) {
  const pid_t pid = start("alone", {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}});
  const auto windows = wait_for_windows(pid);
  ASSERT_EQ(windows.size(), 1u) << stderr_of("alone");
  display.close(windows[0]);
  EXPECT_EQ(exit_status(pid, 20s), std::optional<int>(0));
}

// The one line names why there is no display and what to do about it.
TEST_F(Program, WithoutADisplayStartUpFailsWithOneLine) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> set;
    std::string cause;
  };
  const Case cases[] = {
      {"neither variable", {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"both empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"a display nobody serves",
       {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", "quorvel-no-such-socket"}},
       "the display that DISPLAY or WAYLAND_DISPLAY names does not answer"},
  };
  for (const auto& c : cases) {
    const pid_t pid = start("headless", {"DISPLAY", "WAYLAND_DISPLAY"}, c.set);
    EXPECT_EQ(exit_status(pid, 20s), std::optional<int>(1)) << c.what;
    const std::string text = stderr_of("headless");
    EXPECT_TRUE(text.starts_with("Quorvel startup failed: cannot open a display for the window: " + c.cause +
                                 "; run the program inside a desktop session"))
        << c.what << ": " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": " << text;
  }
}

TEST_F(Program, ADeviceIdentifierBreakingTheRuleStopsStartUpWithTheRulesMessage) {
  fs::create_directories(home / "data/kr.quorvel.desktop/runner/config");
  std::ofstream(home / "data/kr.quorvel.desktop/runner/config/device-id") << "Bad Device\n";
  const pid_t pid = start("setup");
  const auto status = exit_status(pid, 30s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(stderr_of("setup").find(quorvel::validate_runner_id("Bad Device").error()), std::string::npos)
      << stderr_of("setup");
}

// A pipe would have the program wait for a writer before its window shows
// anything, deaf to a termination signal.
TEST_F(Program, ADeviceIdentifierThatIsAPipeStopsStartUpAtOnce) {
  const fs::path file = home / "data/kr.quorvel.desktop/runner/config/device-id";
  fs::create_directories(file.parent_path());
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  const pid_t pid = start("pipe");
  const auto status = exit_status(pid, 30s);
  ASSERT_TRUE(status) << "still running: " << stderr_of("pipe");
  EXPECT_NE(*status, 0);
  EXPECT_NE(stderr_of("pipe").find("Invalid argument (os error 22)"), std::string::npos) << stderr_of("pipe");
}

// Update files left beside a program file are removed by the instance that
// keeps running, and only by it: a second start, which hands over and ends,
// could otherwise take the running one's download from under it.
TEST_F(Program, OnlyTheInstanceThatKeepsRunningRemovesStaleUpdateFiles) {
  // The second start runs from a copy of the program, so that what lies
  // beside it is apart from what the first one looks at.
  const fs::path copy = home / "copy" / "vessora-desktop";
  fs::create_directories(copy.parent_path());
  fs::copy_file(QUORVEL_PROGRAM, copy);
  const fs::path stale = copy.parent_path() / ".vessora-desktop.update-Ab12Cd";
  std::ofstream(stale) << "left by an update cut short";

  const pid_t first = start("first");
  const auto windows = wait_for_windows(first);
  ASSERT_EQ(windows.size(), 1u) << stderr_of("first");
  const pid_t second = start("second", {}, {}, {copy.string()});
  EXPECT_EQ(exit_status(second, 20s), std::optional<int>(0)) << stderr_of("second");
  EXPECT_TRUE(fs::exists(stale));
  display.close(windows[0]);
  ASSERT_EQ(exit_status(first, 20s), std::optional<int>(0)) << stderr_of("first");

  // Alone, the copy keeps running and removes it.
  const pid_t alone = start("alone", {}, {}, {copy.string()});
  const auto own = wait_for_windows(alone);
  ASSERT_EQ(own.size(), 1u) << stderr_of("alone");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (fs::exists(stale) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(stale));
  display.close(own[0]);
  EXPECT_EQ(exit_status(alone, 20s), std::optional<int>(0)) << stderr_of("alone");
}

// WebKit's sandbox ends the process with a trap when its storage path is not a
// directory; the program must find that first and say so itself.
TEST_F(Program, ADataPathThatIsNotADirectoryStopsStartUpWithOneLine) {
  for (const std::string blocked : {"kr.quorvel.desktop", "kr.quorvel.desktop/webview"}) {
    const fs::path file = home / "data" / blocked;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "a plain file";
    const pid_t pid = start("blocked");
    EXPECT_EQ(exit_status(pid, 20s), std::optional<int>(1)) << blocked << ": " << stderr_of("blocked");
    const std::string text = stderr_of("blocked");
    EXPECT_TRUE(text.starts_with("Quorvel startup failed: ")) << text;
    EXPECT_NE(text.find(file.string()), std::string::npos) << text;
    EXPECT_NE(text.find("Not a directory (os error 20)"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_TRUE(display.windows_of(pid).empty());
    fs::remove_all(home / "data");
  }
}

// The data directory holds the session cookies: a new one, and a missing XDG
// base directory above it, are the user's alone; an existing one keeps its mode.
TEST_F(Program, TheDataDirectoryIsPrivateWhenTheProgramMakesIt) {
  const fs::path data = home / "data" / "kr.quorvel.desktop";
  struct Case {
    bool exists_before;
    std::vector<std::pair<fs::path, unsigned>> modes;
  };
  const Case cases[] = {
      {false, {{home / "data", 0700}, {data, 0700}, {data / "webview", 0700}, {data / "webview-cache", 0700}}},
      {true, {{data, 0755}}},
  };
  for (const auto& [exists_before, modes] : cases) {
    fs::remove_all(home / "data");
    if (exists_before) {
      fs::create_directories(data);
      fs::permissions(data, static_cast<fs::perms>(0755));
    }
    const pid_t pid = start("private");
    const auto windows = wait_for_windows(pid);
    ASSERT_EQ(windows.size(), 1u) << stderr_of("private");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::is_regular_file(data / "runner/config/device-id") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    for (const auto& [dir, mode] : modes) {
      EXPECT_EQ(static_cast<unsigned>(fs::status(dir).permissions()) & 0777, mode) << dir;
    }
    display.close(windows[0]);
    EXPECT_EQ(exit_status(pid, 20s), std::optional<int>(0)) << stderr_of("private");
  }
}

TEST(WebData, LocalStorageOutlivesTheProcess) {
  std::string dir_template = (fs::temp_directory_path() / "quorvel-storage-test-XXXXXX").string();
  const fs::path data = mkdtemp(dir_template.data());
  const auto probe = [&](const std::string& value) {
    const std::string command = std::string(QUORVEL_STORAGE_PROBE) + " " + data.string() + " " + value;
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << command;
    return output;
  };
  EXPECT_EQ(probe("first"), "null\n");
  EXPECT_EQ(probe("second"), "\"first\"\n");
  fs::remove_all(data);
}

}  // namespace
