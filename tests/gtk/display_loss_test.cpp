// The program's ending when its display is lost, in a process of its own
// (display_loss_child), which is told of the loss as the X library tells it.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/gtk/display_loss.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Ended {
  std::optional<int> status;  // empty: still running at the deadline, then killed
  std::string left;           // its first line: "<grandchild pid> <update file>"
  std::string output;         // the rest
};

// How `pid`, a process waited for by this one, ended (128 + the signal when
// one ended it); empty if it still runs after `limit`, and it is then killed.
// A process that its own parent reaped before that parent was killed never
// comes to us: it ended, but how is not known.
constexpr int kReapedElsewhere = -1;

std::optional<int> end_of(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (pid_t got; (got = ::waitpid(pid, &status, WNOHANG)) != pid;) {
    // Not ours (yet): its parent may still be on its way out.
    if (got < 0 && ::kill(pid, 0) != 0) return kReapedElsewhere;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Ended run_child(const char* mode, const fs::path& dir) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(QUORVEL_DISPLAY_LOSS_CHILD), const_cast<char*>(mode),
                  const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Ended ended;
  if (spawned != 0) {
    ::close(out[0]);
    return ended;
  }
  // A hang is what this looks for: a child still running long after it should
  // have ended is one, and is killed so that the test can say so.
  ended.status = end_of(pid, 30s);
  char buffer[256];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) ended.output.append(buffer, got);
  ::close(out[0]);
  const size_t line = ended.output.find('\n');
  if (line != std::string::npos) {
    ended.left = ended.output.substr(0, line);
    ended.output.erase(0, line + 1);
  }
  return ended;
}

class DisplayLoss : public ::testing::Test {
 protected:
  // The grandchild that the ending process leaves comes to this one, so that
  // it can be seen (and collected).
  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::string pattern = (fs::temp_directory_path() / "display-loss-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(DisplayLoss, EndsTheProcessWithItsStatusAfterTheCallback) {
  const Ended ended = run_child("once", dir_);
  EXPECT_EQ(ended.status, std::optional<int>(quorvel::gtk::kDisplayLossStatus));
  EXPECT_EQ(ended.output, "ending\n");
  std::istringstream left(ended.left);
  pid_t grandchild = 0;
  ASSERT_TRUE(left >> grandchild) << ended.left;
  ::kill(grandchild, SIGKILL);
  end_of(grandchild, 5s);
}

// An X call made while the program ends finds the loss again on the same
// thread: the process ends there, instead of waiting for itself, and still
// ends what its children started and removes its unfinished update.
TEST_F(DisplayLoss, FoundAgainWhileEndingItEndsAtOnceLeavingNothing) {
  const Ended ended = run_child("again", dir_);
  EXPECT_EQ(ended.status, std::optional<int>(quorvel::gtk::kDisplayLossStatus)) << "still running after 30 s";
  EXPECT_EQ(ended.output, "ending\n");
  std::istringstream left(ended.left);
  pid_t grandchild = 0;
  std::string update_file;
  ASSERT_TRUE(left >> grandchild >> update_file) << ended.left;
  const auto grandchild_end = end_of(grandchild, 10s);
  ASSERT_TRUE(grandchild_end) << "the child's group outlived the program";
  if (*grandchild_end != kReapedElsewhere) EXPECT_EQ(*grandchild_end, 128 + SIGKILL);
  EXPECT_FALSE(fs::exists(update_file));
}

}  // namespace
