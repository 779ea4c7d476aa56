#include "platform/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <thread>

#include "platform/signals.h"

namespace quorvel {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return out;
    out.append(buffer, static_cast<size_t>(got));
  }
}

ChildSpec shell(std::string script) {
  ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  spec.stdout_mode = ChildStdio::pipe;
  return spec;
}

// A child that runs until its input is closed.
ChildSpec cat_until_input_closes() {
  ChildSpec spec;
  spec.program = "/bin/cat";
  spec.stdin_mode = ChildStdio::pipe;
  return spec;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ignore_sigpipe(); }
};

TEST_F(ChildProcessTest, ChildGetsOnlyItsThreeStandardDescriptors) {
  // A descriptor opened without close-on-exec must not leak either.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto child = spawn_child(shell("ls /proc/$$/fd; readlink /proc/$$/fd/0 /proc/$$/fd/2"));
  ::close(leaky);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->stdout_pipe().get()), "0\n1\n2\n/dev/null\n/dev/null\n");
  EXPECT_EQ(child->wait()->code, 0);
}

// Kernels before 5.9 lack close_range, and container and sandbox filters
// refuse it with an errno of their choosing: the child starts all the same,
// without the program's descriptors. The last case leaves no list of them
// either (as without /proc).
TEST_F(ChildProcessTest, ChildGetsNoOtherDescriptorWhereCloseRangeIsRefused) {
  struct Case {
    const char* close_range;
    const char* getdents64;
  };
  for (const Case& refused : {Case{"ENOSYS", "allow"}, Case{"EPERM", "allow"}, Case{"EACCES", "allow"},
                              Case{"EINVAL", "allow"}, Case{"ENOSYS", "ENOSYS"}}) {
    SCOPED_TRACE(std::string("close_range ") + refused.close_range + ", getdents64 " + refused.getdents64);
    ChildSpec spec;
    spec.program = QUORVEL_FILTERED_SPAWN;
    spec.args = {refused.close_range, refused.getdents64};
    spec.stdout_mode = ChildStdio::pipe;
    auto program = spawn_child(spec);
    ASSERT_TRUE(program) << program.error();
    const std::string output = read_all(program->stdout_pipe().get());
    auto status = program->wait();
    ASSERT_TRUE(status);
    if (status->code == 77) GTEST_SKIP() << "this system lets no system call filter be set";
    EXPECT_EQ(output, "done\nexit status: 0\n");
    EXPECT_EQ(status->code, 0);
  }
}

// Starting a child copies nothing of the program, as posix_spawn copies
// nothing: no at-fork handler of the linked libraries runs.
TEST_F(ChildProcessTest, StartingAChildRunsNoAtForkHandler) {
  static std::atomic<int> forks{0};
  static const int registered = ::pthread_atfork(+[] { forks.fetch_add(1); }, nullptr, nullptr);
  ASSERT_EQ(registered, 0);
  const int before = forks.load();
  auto child = spawn_child(shell("exit 0"));
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->wait()->code, 0);
  EXPECT_EQ(forks.load(), before);
}

// A Ctrl-C in a terminal signals the whole foreground process group; a child
// in a group of its own is left for the program to end.
TEST_F(ChildProcessTest, ChildRunsInAProcessGroupOfItsOwn) {
  auto child = spawn_child(cat_until_input_closes());
  ASSERT_TRUE(child) << child.error();
  const pid_t group = ::getpgid(child->pid());
  EXPECT_NE(group, ::getpgrp());
  EXPECT_EQ(group, child->pid());
  child->stdin_pipe().reset();
  EXPECT_EQ(child->wait()->code, 0);
}

// The kernel sends a child its parent-death signal when the *thread* that
// started it ends, not the program: a child started from a thread that has
// since ended must go on running.
TEST_F(ChildProcessTest, ChildOutlivesTheThreadThatAskedForIt) {
  std::optional<ChildProcess> child;
  pid_t thread_id = 0;
  std::thread([&] {
    thread_id = ::gettid();
    ChildSpec spec;
    spec.program = "/bin/cat";
    spec.stdin_mode = ChildStdio::pipe;
    spec.stdout_mode = ChildStdio::pipe;
    if (auto started = spawn_child(spec)) child.emplace(std::move(*started));
  }).join();
  ASSERT_TRUE(child);
  // Joined is not yet gone: the kernel is done with a thread once its entry is.
  const std::string entry = "/proc/self/task/" + std::to_string(thread_id);
  for (int i = 0; i < 1000 && ::access(entry.c_str(), F_OK) == 0; ++i) ::usleep(10'000);
  ASSERT_NE(::access(entry.c_str(), F_OK), 0);
  ASSERT_EQ(::write(child->stdin_pipe().get(), "still here\n", 11), 11);
  char echoed[11] = {};
  size_t got = 0;
  while (got < sizeof echoed) {
    const ssize_t n = ::read(child->stdout_pipe().get(), echoed + got, sizeof echoed - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(std::string(echoed, got), "still here\n");
  child->stdin_pipe().reset();
  EXPECT_EQ(child->wait()->code, 0);
}

TEST_F(ChildProcessTest, EnvironmentIsTheProgramsOwnWithTheEdits) {
  ::setenv("QUORVEL_CHILD_KEEP", "kept", 1);
  ::setenv("QUORVEL_CHILD_DROP", "dropped", 1);
  ::setenv("QUORVEL_CHILD_SET", "old", 1);
  ChildSpec spec = shell(
      "echo \"$QUORVEL_CHILD_KEEP|${QUORVEL_CHILD_DROP-unset}|$QUORVEL_CHILD_SET|$QUORVEL_CHILD_NEW\"; "
      "env | grep -c '^QUORVEL_CHILD_SET='");
  spec.env_remove = {"QUORVEL_CHILD_DROP"};
  spec.env_set = {{"QUORVEL_CHILD_SET", "new"}, {"QUORVEL_CHILD_NEW", "a=b"}};
  auto child = spawn_child(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->stdout_pipe().get()), "kept|unset|new|a=b\n1\n");
  child->wait();
}

TEST_F(ChildProcessTest, PipesCarryInputAndOutput) {
  ChildSpec spec;
  spec.program = "/bin/cat";
  spec.stdin_mode = ChildStdio::pipe;
  spec.stdout_mode = ChildStdio::pipe;
  auto child = spawn_child(spec);
  ASSERT_TRUE(child) << child.error();
  ASSERT_EQ(::write(child->stdin_pipe().get(), "line\n", 5), 5);
  child->stdin_pipe().reset();
  EXPECT_EQ(read_all(child->stdout_pipe().get()), "line\n");
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(exit_status_text(*status), "exit status: 0");
}

TEST_F(ChildProcessTest, NullStdinReadsNothing) {
  auto child = spawn_child(shell("wc -c"));
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->stdout_pipe().get()), "0\n");
  child->wait();
}

TEST_F(ChildProcessTest, TryWaitKillAndWait) {
  auto child = spawn_child(shell("exec sleep 30"));
  ASSERT_TRUE(child) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(exit_status_text(*status), "signal: 9 (SIGKILL)");
  // Collected once; asking again gives the same status and signals nothing.
  auto again = child->try_wait();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->signal, SIGKILL);
  EXPECT_TRUE(child->kill());
}

TEST_F(ChildProcessTest, ExitCodeIsReported) {
  auto child = spawn_child(shell("exit 3"));
  ASSERT_TRUE(child);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 3);
  EXPECT_EQ(exit_status_text(*status), "exit status: 3");
}

TEST_F(ChildProcessTest, MissingProgramFailsWithTheOsErrorTextAndIsNamedOnStandardError) {
  ChildSpec spec;
  spec.program = "/nonexistent/program";
  testing::internal::CaptureStderr();
  auto child = spawn_child(spec);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(said, "Quorvel: unable to start /nonexistent/program: No such file or directory (os error 2)\n");
}

TEST_F(ChildProcessTest, DroppedHandleKillsAndReapsTheChild) {
  pid_t pid;
  {
    auto child = spawn_child(shell("exec sleep 30"));
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ChildProcessTest, ChildStartsWithSigpipeAtItsDefault) {
  // `yes` into a closed pipe ends by SIGPIPE only when the signal is not ignored.
  auto direct = spawn_child(shell("exec yes"));
  ASSERT_TRUE(direct);
  direct->stdout_pipe().reset();
  auto status = direct->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGPIPE);
}

std::set<pid_t> thread_ids() {
  std::set<pid_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return ids;
}

// One start at a time, as the program starts its bridge: each is made by the
// same spawner thread, not by one made and joined anew per start.
TEST_F(ChildProcessTest, StartsOneAtATimeMakeNoThreadEach) {
  const ChildSpec spec = cat_until_input_closes();
  auto first = spawn_child(spec);
  ASSERT_TRUE(first) << first.error();
  first->stdin_pipe().reset();
  ASSERT_TRUE(first->wait());
  const std::set<pid_t> before = thread_ids();
  std::set<pid_t> made;
  constexpr int kStarts = 20;
  for (int i = 0; i < kStarts; ++i) {
    auto child = spawn_child(spec);
    ASSERT_TRUE(child) << child.error();
    // While the child runs, whatever thread started it is still there to see.
    for (const pid_t id : thread_ids()) {
      if (!before.contains(id)) made.insert(id);
    }
    child->stdin_pipe().reset();
    ASSERT_TRUE(child->wait());
  }
  EXPECT_TRUE(made.empty()) << made.size() << " threads made for " << kStarts << " starts";
}

// Ctrl-Z and the shell's fg (or SIGSTOP and SIGCONT, which cannot be
// blocked or ignored), again and again, while the program starts children one
// at a time: a stop signal that reaches a new process before it has its own
// group must not leave it stopped before its exec, where the SIGCONT sent to
// the program's group no longer reaches it and every later start waits.
TEST_F(ChildProcessTest, StartsGoOnThroughStopAndContinueSignals) {
  for (const int stop : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(sigabbrev_np(stop));
    ChildSpec spec;
    spec.program = QUORVEL_START_LOOP;
    spec.args = {"300"};
    spec.stdout_mode = ChildStdio::pipe;
    auto loop = spawn_child(spec);  // in a process group of its own, which the signals go to
    ASSERT_TRUE(loop) << loop.error();
    const pid_t group = loop->pid();
    // The storm lasts a while; then the group is continued once more and left
    // alone. A child stopped before its exec stays stopped for good, however
    // long the loop is given; a busy machine only makes the loop slower.
    const auto storm_end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<ExitStatus> ended;
    auto ask = [&] {
      auto asked = loop->try_wait();
      if (asked && *asked) ended = *asked;
      return asked.has_value();
    };
    while (!ended && std::chrono::steady_clock::now() < storm_end) {
      for (int i = 0; i < 50; ++i) {
        ::kill(-group, stop);
        ::kill(-group, SIGCONT);
      }
      ASSERT_TRUE(ask());
    }
    ::kill(-group, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(ask());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      (void)loop->kill();
      ADD_FAILURE() << "the starts still hang 120 s after the storm";
      continue;
    }
    EXPECT_EQ(read_all(loop->stdout_pipe().get()), "done 300\n");
    EXPECT_EQ(ended->code, 0);
  }
}

// Whether `pid` is gone or has ended and waits only to be reaped (by whoever
// adopted it), within a few seconds.
bool ends_soon(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(stat);
    std::string text;
    if (!std::getline(in, text)) return true;
    const size_t name_end = text.rfind(") ");
    if (name_end != std::string::npos && text[name_end + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A child that ends by itself leaves what it started in its group: that ends
// when the child is collected, as it would had the child been killed.
TEST_F(ChildProcessTest, WhatAChildStartedInItsGroupEndsWhenItIsCollected) {
  const std::pair<const char*, bool (*)(ChildProcess&)> collections[] = {
      {"wait", [](ChildProcess& child) { return child.wait().has_value(); }},
      {"try_wait", [](ChildProcess& child) {
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         while (std::chrono::steady_clock::now() < deadline) {
           auto asked = child.try_wait();
           if (!asked || *asked) return asked.has_value();
           std::this_thread::sleep_for(std::chrono::milliseconds(5));
         }
         return false;
       }},
  };
  for (const auto& [name, collect] : collections) {
    SCOPED_TRACE(name);
    auto child = spawn_child(shell("sleep 30 >/dev/null & echo $!"));
    ASSERT_TRUE(child) << child.error();
    const std::string said = read_all(child->stdout_pipe().get());
    ASSERT_FALSE(said.empty());
    const pid_t grandchild = static_cast<pid_t>(std::stol(said));
    ASSERT_TRUE(collect(*child));
    EXPECT_EQ(child->try_wait().value()->code, 0);
    EXPECT_TRUE(ends_soon(grandchild)) << "the grandchild " << grandchild << " still runs";
    (void)::kill(grandchild, SIGKILL);
  }
}

// A program whose descriptors all but reach its limit still starts children:
// one number free is enough.
TEST_F(ChildProcessTest, StartsWithOneDescriptorNumberFree) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's runtime needs descriptors of its own";
#endif
  ChildSpec spec = shell("ulimit -n 4 && exec \"$0\" 3");
  spec.args.push_back(QUORVEL_START_LOOP);
  auto loop = spawn_child(spec);
  ASSERT_TRUE(loop) << loop.error();
  EXPECT_EQ(read_all(loop->stdout_pipe().get()), "done 3\n");
  auto status = loop->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace quorvel
