// Every way the real program ends, run as its own process under the test's
// display: a bridge that ignores its shutdown line and a Chromium installer
// that never finishes are running at the time. Whatever the ending, no process
// of the program's remains afterwards; on an orderly ending the bridge has
// been sent its shutdown line first.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "runner/bridge_process.h"
#include "support/runner_fixture.h"
#include "support/process_status.h"
#include "support/temp_dir.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with the headers above.
#include "x_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

quorvel::testing::XServer& x_server() {
  static quorvel::testing::XServer server;
  return server;
}

// The processes whose parent is this one. The test adopts every orphan below
// it, so once the program has ended these are whatever it left behind.
std::map<pid_t, std::string> own_children() {
  std::map<pid_t, std::string> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read(entry.path() / "stat");
    const auto end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) continue;
    std::istringstream rest(stat.substr(end_of_name + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != ::getpid()) continue;
    std::string command = read(entry.path() / "cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    children[std::stoi(name)] = command;
  }
  return children;
}

// Collects the orphans that end; empty once none is left, else what is still
// running after `limit` (which is then killed).
std::map<pid_t, std::string> left_behind(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    auto children = own_children();
    if (children.empty()) return children;
    if (std::chrono::steady_clock::now() > deadline) {
      for (const auto& [pid, command] : children) ::kill(pid, SIGKILL);
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      return children;
    }
    std::this_thread::sleep_for(50ms);
  }
}

struct Ending {
  const char* name;
  int signal;  // sent from outside; 0: see `how`
  enum { signal_sent, window_closed, display_lost } how = signal_sent;
  int status;            // the program's exit status, or 128 + the signal that ended it
  bool shutdown_line;    // whether the bridge is told to shut down first
};

class ProgramEnd : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_server()) << "these tests need a display";
    // Orphans below this process come here instead of to init, so that none can slip away unseen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_TRUE(left_behind(0s).empty());
  }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

  fs::path data() const { return dir.path() / "data"; }
  fs::path res() const { return dir.path() / "res"; }
  fs::path installer_dir() const { return res() / "runner" / "node_modules" / "playwright"; }

  void lay_out() {
    quorvel::testing::lay_resource_dir(res());
    fs::create_directories(installer_dir());
    fs::copy_file(fs::path(QUORVEL_TEST_SUPPORT_DIR) / "playwright_stand_in.mjs", installer_dir() / "cli.js");
    write(installer_dir() / "package.json", R"({"type":"module"})");
    write(installer_dir() / "script.json", R"({"action":"hang"})");
    write(data() / "runner" / "script.json", R"({"ignore_shutdown":true})");
  }

  pid_t start(const std::string& application_id) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (dir.path() / "program.err").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words{QUORVEL_ENDING_PROGRAM, application_id, data().string(), res().string()};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::string program_errors() const { return read(dir.path() / "program.err"); }

  quorvel::testing::TempDir dir;
};

TEST_P(ProgramEnd, LeavesNoProcessBehind) {
  const Ending ending = GetParam();
  lay_out();
  const pid_t program = start(std::string("kr.quorvel.desktop.programend.") + ending.name);
  ASSERT_GT(program, 0);

  // Both children running: the bridge has answered its setup and the installer has started.
  const fs::path starts = data() / "runner" / "starts";
  const fs::path installs = installer_dir() / "runs.jsonl";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((lines_of(data() / "runner" / "received").empty() || lines_of(installs).empty()) &&
         std::chrono::steady_clock::now() < deadline && !quorvel::testing::child_exit_status(program, 0s)) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(lines_of(starts).size(), 1u) << program_errors();
  ASSERT_EQ(lines_of(installs).size(), 1u) << program_errors();
  const pid_t bridge = json::parse(lines_of(starts)[0])["pid"].get<pid_t>();
  const pid_t installer = json::parse(lines_of(installs)[0])["pid"].get<pid_t>();
  ASSERT_EQ(::kill(bridge, 0), 0);
  ASSERT_EQ(::kill(installer, 0), 0);

  switch (ending.how) {
    case Ending::signal_sent: ASSERT_EQ(::kill(program, ending.signal), 0); break;
    case Ending::window_closed:
    case Ending::display_lost: {
      const auto windows = x_server().windows_of(program);
      ASSERT_EQ(windows.size(), 1u);
      if (ending.how == Ending::window_closed) {
        x_server().close(windows[0]);
      } else {
        x_server().kill_client(windows[0]);
      }
      break;
    }
  }

  // The bridge ignores its shutdown line, so an orderly end waits the shutdown window out.
  EXPECT_EQ(quorvel::testing::child_exit_status(program, 60s), std::optional<int>(ending.status)) << program_errors();
  const auto received = lines_of(data() / "runner" / "received");
  ASSERT_FALSE(received.empty());
  if (ending.shutdown_line) {
    EXPECT_EQ(received.back(), quorvel::kShutdownLine) << program_errors();
  } else {
    EXPECT_EQ(std::count(received.begin(), received.end(), quorvel::kShutdownLine), 0);
  }

  const auto remaining = left_behind(30s);
  EXPECT_TRUE(remaining.empty()) << [&] {
    std::string list;
    for (const auto& [pid, command] : remaining) list += std::to_string(pid) + ": " + command + "\n";
    return list;
  }();
  EXPECT_TRUE(quorvel::testing::process_gone(bridge));
  EXPECT_TRUE(quorvel::testing::process_gone(installer));
  // Only one start of each: nothing came back after the end.
  EXPECT_EQ(lines_of(starts).size(), 1u);
  EXPECT_EQ(lines_of(installs).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ProgramEnd,
    ::testing::Values(Ending{"Sigterm", SIGTERM, Ending::signal_sent, 0, true},
                      Ending{"Sigint", SIGINT, Ending::signal_sent, 0, true},
                      Ending{"Sighup", SIGHUP, Ending::signal_sent, 0, true},
                      Ending{"Sigquit", SIGQUIT, Ending::signal_sent, 0, true},
                      Ending{"WindowClosed", 0, Ending::window_closed, 0, true},
                      Ending{"DisplayLost", 0, Ending::display_lost, 1, true},
                      // A crash: nothing of the program runs any more.
                      Ending{"Killed", SIGKILL, Ending::signal_sent, 128 + SIGKILL, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
