// Entries of the browsers directory that cannot be read. A healthy file
// system never fails a directory read, so this binary puts its own readdir in
// front of the C library's and fails the calls a test asks it to, as a damaged
// directory block or a flaky network file system does.

#include <dirent.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "runner/chromium_install.h"
#include "support/runner_fixture.h"

namespace {
std::atomic<int> failing_reads{0};
}  // namespace

extern "C" dirent* readdir(DIR* dir) {
  static const auto real = reinterpret_cast<dirent* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir"));
  if (failing_reads > 0) {
    --failing_reads;
    errno = EIO;
    return nullptr;
  }
  return real(dir);
}

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(ChromiumListing, UnreadableEntriesAreSkipped) {
  struct Case {
    const char* name;
    const char* entry;
    int failing;
    bool installed;
  };
  const Case cases[] = {
      {"one failed read before the build", "chromium-1187", 1, true},
      {"several failed reads before the build", "chromium-1187", 3, true},
      {"failed reads and no build", "firefox-1400", 3, false},
      // A directory that never reads again is given up, not read forever.
      {"every read fails", "chromium-1187", 1'000'000, false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    std::ofstream(dir.path() / c.entry) << "x";
    failing_reads = c.failing;
    EXPECT_EQ(has_chromium_build(dir.path()), c.installed) << c.name;
    failing_reads = 0;
  }
}

}  // namespace
}  // namespace quorvel
