// A starting program's sweep of stale update files, run by another process at
// the moment an update file is being made: between its creation and its lock,
// the one moment a file of a running update is not yet locked.

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_io.h"
#include "platform/updater.h"
#include "support/temp_dir.h"

namespace {

// Set by the test: the next lock of a file sweeps beside this program file first.
std::optional<std::filesystem::path> sweep_before_next_lock;
bool swept = false;

}  // namespace

// Every flock of this test program comes here. Unarmed, it only locks.
extern "C" int flock(int fd, int operation) noexcept {
  if (auto target = std::exchange(sweep_before_next_lock, std::nullopt)) {
    const pid_t sweeper = ::fork();
    if (sweeper == 0) {
      quorvel::remove_stale_update_files(*target);
      ::_exit(0);
    }
    int status = 0;
    swept = sweeper > 0 && ::waitpid(sweeper, &status, 0) == sweeper && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(UpdateFile, ASweepWhileItIsBeingMadeLeavesItToTheUpdate) {
  testing::TempDir dir;
  const fs::path program_file = dir.path() / "vessora-desktop";
  ASSERT_TRUE(write_whole_file(program_file, "old program", 0755));

  sweep_before_next_lock = program_file;
  auto file = UpdateFile::create(program_file);
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(swept);
  EXPECT_TRUE(fs::exists(file->path()));
  // Locked now: a later sweep leaves it as well.
  remove_stale_update_files(program_file);
  EXPECT_TRUE(fs::exists(file->path()));

  const auto placed = file->put_in_place("new program");
  EXPECT_TRUE(placed) << placed.error();
  EXPECT_EQ(read_whole_file(program_file).value_or("<unreadable>"), "new program");
  // Nothing else is left beside the program.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quorvel
