// The program's ending when its display is lost, in a process of its own
// (display_loss_child), which is told of the loss as the X library tells it.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/gtk/display_loss.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Ended {
  std::optional<int> status;  // empty: still running at the deadline, then killed
  std::string output;
};

Ended run_child(const char* mode) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(QUORVEL_DISPLAY_LOSS_CHILD), const_cast<char*>(mode), nullptr};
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
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (status != -1) ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  char buffer[256];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) ended.output.append(buffer, got);
  ::close(out[0]);
  return ended;
}

TEST(DisplayLoss, EndsTheProcessWithItsStatusAfterTheCallback) {
  const Ended ended = run_child("once");
  EXPECT_EQ(ended.status, std::optional<int>(quorvel::gtk::kDisplayLossStatus));
  EXPECT_EQ(ended.output, "ending\n");
}

// An X call made while the program ends finds the loss again on the same
// thread: the process ends there, instead of waiting for itself.
TEST(DisplayLoss, FoundAgainWhileEndingItEndsAtOnce) {
  const Ended ended = run_child("again");
  EXPECT_EQ(ended.status, std::optional<int>(quorvel::gtk::kDisplayLossStatus)) << "still running after 30 s";
  EXPECT_EQ(ended.output, "ending\n");
}

}  // namespace
