// What a program leaves behind when it ends. The ending program (its own
// process) has a child running and an update file not yet in place when it
// ends: by its own way out, or suddenly, as in a crash.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/signals.h"
#include "platform/updater.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Ending {
  const char* name;
  const char* how;  // ending_program's argument
  int signal;       // sent while it waits; 0: its input is closed instead
  bool update_file_left;
};

class ProgramEnd : public ::testing::TestWithParam<Ending> {
 protected:
  // Orphans of the ending program come to this process, so that a child that
  // outlives it can be seen (and collected).
  void SetUp() override {
    ignore_sigpipe();
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// How `pid`, adopted by this process, ended; empty if it still runs after `limit` (it is then killed).
std::optional<int> orphan_end(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (done < 0 || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
}

TEST_P(ProgramEnd, NoChildAndNoUnfinishedUpdateOutlivesIt) {
  const Ending ending = GetParam();
  testing::TempDir dir;
  const fs::path program_file = dir.path() / "vessora-desktop";
  // Names an update file must not be confused with.
  const std::vector<fs::path> others{program_file, dir.path() / ".vessora-desktop.update-ab",
                                     dir.path() / ".other-program.update-abcdef"};
  for (const auto& path : others) std::ofstream(path) << "keep";

  ChildSpec spec;
  spec.program = QUORVEL_ENDING_PROGRAM;
  spec.args = {ending.how, dir.path().string()};
  spec.stdin_mode = ChildStdio::pipe;
  spec.stdout_mode = ChildStdio::pipe;
  auto program = spawn_child(spec);
  ASSERT_TRUE(program) << program.error();
  std::string said;
  char byte;
  while (::read(program->stdout_pipe().get(), &byte, 1) == 1 && byte != '\n') said += byte;
  std::istringstream words(said);
  pid_t child = 0;
  std::string update_file;
  ASSERT_TRUE(words >> child >> update_file) << said;
  ASSERT_TRUE(fs::path(update_file).filename().string().starts_with(".vessora-desktop.update-"));

  // Being written by a running program: not stale.
  remove_stale_update_files(program_file);
  EXPECT_TRUE(fs::exists(update_file));

  if (ending.signal) {
    ASSERT_EQ(::kill(program->pid(), ending.signal), 0);
  } else {
    program->stdin_pipe().reset();
  }
  ASSERT_TRUE(program->wait());

  EXPECT_EQ(orphan_end(child, 20s), std::optional<int>(SIGKILL)) << "the child outlived the program";
  EXPECT_EQ(fs::exists(update_file), ending.update_file_left);
  // Whatever it left, the next start removes, and only that.
  remove_stale_update_files(program_file);
  EXPECT_FALSE(fs::exists(update_file));
  for (const auto& path : others) EXPECT_TRUE(fs::exists(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramEnd,
                         ::testing::Values(Ending{"ByItsWayOut", "way-out", 0, false},
                                           Ending{"Vanishing", "vanish", 0, true},
                                           Ending{"Killed", "vanish", SIGKILL, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateFile, DroppedBeforeItIsInPlaceItIsRemoved) {
  testing::TempDir dir;
  fs::path path;
  {
    auto file = UpdateFile::create(dir.path() / "vessora-desktop");
    ASSERT_TRUE(file) << file.error();
    path = file->path();
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace quorvel
