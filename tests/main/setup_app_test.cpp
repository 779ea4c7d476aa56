/*
 * Tests for setup_app, which resolves the app's data and resource directories, makes the data
 * layout, and reads or creates the device identifier. It then stores a RunnerHost built from those
 * paths in the app. SetupEnvironment injects the clock and process id, which fixes the new
 * identifier and lets tests count clock reads to tell whether an identifier was made. Errors come
 * back as the path, ": " and the system error text with its "(os error N)" number. Each test works
 * in its own random temporary directory.
 */
#include "main/setup_app.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "runner/runner_host.h"
#include "support/fake_shell.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::run_unprivileged;

// Expected rule text for a rejected identifier, compared byte for byte.
const std::string kRunnerMessage = "소문자, 숫자, 대시, 밑줄만 사용할 수 있습니다.";

// 1,765,330,000.123456789 s after the epoch.
constexpr unsigned __int128 kNanos = static_cast<unsigned __int128>(1'765'330'000'123'456'789ULL);

// Each test gets a fresh random root holding a data directory and a resource directory, plus a
// fake app that resolves to them.
class SetupApp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("quorvel-setup-" + std::to_string(random()));
    data_ = root_ / "data" / "kr.quorvel.desktop";
    resources_ = root_ / "res";
    app_->set_data_dir(data_);
    app_->set_resource_dir(resources_);
    // The fake clock always returns kNanos and counts its reads; a count of 0 shows that no new
    // identifier was generated.
    environment_.now_nanos = [this]() -> Result<unsigned __int128> {
      ++clock_reads_;
      return kNanos;
    };
    environment_.process_id = [] { return 4321u; };
  }
  void TearDown() override {
    std::error_code ignored;
    // Permissions are added back before removal because some tests leave directories that cannot
    // be entered or written.
    fs::permissions(root_, fs::perms::all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  Status run() { return setup_app(*app_, environment_); }
  // The identifier file lives at runner/config/device-id under the data directory.
  fs::path device_file() const { return data_ / "runner" / "config" / "device-id"; }
  void write_device_file(const std::string& content) {
    fs::create_directories(device_file().parent_path());
    std::ofstream(device_file(), std::ios::binary) << content;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::shared_ptr<FakeApp> app_ = FakeApp::create();
  SetupEnvironment environment_;
  int clock_reads_ = 0;
  fs::path root_, data_, resources_;
};

TEST_F(SetupApp, FormatsTheDeviceIdentifierInLowerCaseHex) {
  // The time and the pid are printed in lower-case hex without padding: 4321 is 0x10e1, and zero
  // prints as a single "0".
  EXPECT_EQ(format_device_id(kNanos, 4321), "device-187fb64830b2ed15-10e1");
  EXPECT_EQ(format_device_id(0, 0), "device-0-0");
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  const std::string longest = format_device_id(max, 0xFFFFFFFFu);
  // The largest inputs give "device-" (7) + 32 hex digits + "-" (1) + 8 hex digits = 48
  // characters, the bound checked next.
  EXPECT_EQ(longest, "device-" + std::string(32, 'f') + "-ffffffff");
  EXPECT_LE(longest.size(), 48u);
}

TEST_F(SetupApp, FirstStartMakesTheLayoutAndTheDeviceIdentifier) {
  ASSERT_TRUE(run().has_value());
  // The full layout, made on a first start.
  for (const char* dir : {"profiles", "jobs", "logs", "cache", "runner/config", "runner/browser-cache"}) {
    EXPECT_TRUE(fs::is_directory(data_ / dir)) << dir;
  }
  EXPECT_EQ(read(device_file()), "device-187fb64830b2ed15-10e1");

  auto host = app_->state<RunnerHost>();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->runner_root, data_ / "runner");
  EXPECT_EQ(host->browsers_dir, data_ / "runner" / "browser-cache");
  EXPECT_EQ(host->node_binary, resources_ / "runner" / "node");
  EXPECT_EQ(host->bridge_script, resources_ / "runner" / "server" / "executor" / "desktop-bridge.mjs");
  EXPECT_EQ(host->connector_host_script, resources_ / "runner" / "server" / "executor" / "chrome-extension-host.mjs");
  EXPECT_EQ(host->extension_dir, resources_ / "chrome-extension");
  EXPECT_EQ(host->playwright_cli, resources_ / "runner" / "node_modules" / "playwright" / "cli.js");
  EXPECT_EQ(host->device_id, "device-187fb64830b2ed15-10e1");
  // A new host starts with no bridge, a free browser-install lock and no studio selection.
  auto bridge = host->bridge.lock();
  ASSERT_TRUE(bridge.has_value());
  EXPECT_EQ(**bridge, nullptr);
  bridge.reset();
  EXPECT_EQ(host->browser_install_lock.try_lock().first, TryLock::acquired);
  auto selection = host->studio_selection.lock();
  ASSERT_TRUE(selection.has_value());
  EXPECT_FALSE((**selection).has_value());
}

TEST_F(SetupApp, CreatedDirectoriesFollowTheFileCreationMask) {
  // With a mask of 027, 0777 & ~027 = 0750. The old mask is restored right after the run so it
  // cannot leak into other tests.
  const mode_t previous = ::umask(027);
  const auto result = run();
  ::umask(previous);
  ASSERT_TRUE(result.has_value());
  struct stat info {};
  ASSERT_EQ(::stat((data_ / "jobs").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);
}

// The data directory holds the session cookies and the device identifier:
// only its owner may enter it, whatever the file-creation mask lets through.
TEST_F(SetupApp, AMissingDataDirectoryAndItsMissingParentsArePrivate) {
  // Under mask 022 the created data directory and its created parent are still forced to 0700. The
  // subdirectories keep the mask's 0755.
  const mode_t previous = ::umask(022);
  const auto result = run();
  ::umask(previous);
  ASSERT_TRUE(result.has_value()) << result.error();
  struct stat info {};
  for (const fs::path& dir : {root_ / "data", data_}) {
    ASSERT_EQ(::stat(dir.c_str(), &info), 0) << dir;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  for (const char* dir : {"profiles", "runner", "runner/config"}) {
    ASSERT_EQ(::stat((data_ / dir).c_str(), &info), 0) << dir;
    EXPECT_EQ(info.st_mode & 0777, 0755u) << dir;
  }
}

// An existing data directory is not chmod'ed to 0700.
TEST_F(SetupApp, AnExistingDataDirectoryKeepsItsMode) {
  fs::create_directories(data_);
  ASSERT_EQ(::chmod(data_.c_str(), 0755), 0);
  ASSERT_TRUE(run().has_value());
  struct stat info {};
  ASSERT_EQ(::stat(data_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// A file at the data path gives ENOTDIR's text. The file is left as it is, and no host is stored.
TEST_F(SetupApp, ADataPathThatIsAFileStopsWithTheIoText) {
  fs::create_directories(data_.parent_path());
  std::ofstream(data_) << "a plain file";
  const auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), data_.string() + ": Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_regular_file(data_));
  EXPECT_EQ(app_->state<RunnerHost>(), nullptr);
}

// The start-up error is one line on standard error, whatever the name holds.
TEST_F(SetupApp, ANameWithALineBreakIsNamedOnOneLine) {
  // The file name holds a real line break. The expected error shows it escaped as a backslash and
  // "n", so the message stays on one line.
  const fs::path parent = root_ / "data";
  data_ = parent / "d\nQuorvel startup failed: forged";
  app_->set_data_dir(data_);
  fs::create_directories(parent);
  std::ofstream(data_) << "a plain file";
  const auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), parent.string() + "/d\\nQuorvel startup failed: forged: Not a directory (os error 20)");
}

// The second start reads the file written by the first. An unchanged write time shows the file was
// not rewritten, and the single clock read belongs to the first run.
TEST_F(SetupApp, SecondStartReadsTheIdentifierAndLeavesTheFileAlone) {
  ASSERT_TRUE(run().has_value());
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // The write time is moved a day back so that any rewrite would change it.
  fs::last_write_time(device_file(), old_time);

  auto second = FakeApp::create();
  second->set_data_dir(data_);
  second->set_resource_dir(resources_);
  environment_.process_id = [] { return 99u; };
  ASSERT_TRUE(setup_app(*second, environment_).has_value());
  EXPECT_EQ(second->state<RunnerHost>()->device_id, "device-187fb64830b2ed15-10e1");
  EXPECT_EQ(fs::last_write_time(device_file()), old_time);
  EXPECT_EQ(clock_reads_, 1);
}

TEST_F(SetupApp, SurroundingWhiteSpaceIsTrimmedAndTheFileKept) {
  // Trimming removes ASCII white space and also Unicode spaces such as U+3000 and U+00A0. The file
  // keeps its untrimmed bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"  abc-1\n", "abc-1"},
      {"\tabc_2\r\n\n", "abc_2"},
      {"\xE3\x80\x80"
       "abc\xC2\xA0",
       "abc"},  // ideographic and no-break spaces
  };
  for (const auto& [content, id] : cases) {
    write_device_file(content);
    auto app = FakeApp::create();
    app->set_data_dir(data_);
    app->set_resource_dir(resources_);
    ASSERT_TRUE(setup_app(*app, environment_).has_value()) << content;
    EXPECT_EQ(app->state<RunnerHost>()->device_id, id);
    EXPECT_EQ(read(device_file()), content);
  }
  // Identifiers read from a file never touch the clock.
  EXPECT_EQ(clock_reads_, 0);
}

TEST_F(SetupApp, BadIdentifierStopsWithTheRuleMessage) {
  // Rejected after trimming: empty, white space only, an upper-case letter, an inner space, 65
  // characters, and a leading dash. Each keeps the file and stores no host.
  const std::vector<std::string> contents = {"", "   \n", "Device-1", "abc def", std::string(65, 'a'), "-abc"};
  for (const auto& content : contents) {
    write_device_file(content);
    const auto result = run();
    ASSERT_FALSE(result.has_value()) << content;
    EXPECT_EQ(result.error(), device_file().string() + ": " + kRunnerMessage) << content;
    EXPECT_EQ(read(device_file()), content);
    EXPECT_EQ(app_->state<RunnerHost>(), nullptr);
  }
}

// Whatever stands at the name is answered at once with the I/O error's text:
// nothing waits for a pipe's writer or reads a device without end, and no new
// identifier is made in its place.
TEST_F(SetupApp, DeviceIdentifierThatIsNoSmallFileStopsWithTheIoText) {
  // Each case puts something other than a small regular file at the identifier path. It expects
  // the matching error text, no clock read, and the path's type left as it was.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string text;
  };
  const std::string valid = "device-1";
  const Case cases[] = {
      {"directory", [](const fs::path& at) { fs::create_directories(at); }, "Is a directory (os error 21)"},
      {"pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "Invalid argument (os error 22)"},
      {"link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "Invalid argument (os error 22)"},
      {"identifier and white space beyond the bound",
       [&](const fs::path& at) {
         // The file is one byte longer than kDeviceIdFileMaxBytes even though trimming would leave
         // a valid identifier, so the size limit applies before trimming.
         std::ofstream(at, std::ios::binary) << valid << std::string(kDeviceIdFileMaxBytes + 1 - valid.size(), ' ');
       },
       "File too large (os error 27)"},
  };
  for (const auto& c : cases) {
    fs::create_directories(device_file().parent_path());
    c.make(device_file());
    // The type is taken without following links so the link case is checked as a link.
    const auto kind = fs::symlink_status(device_file()).type();
    const auto result = run();
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), device_file().string() + ": " + c.text) << c.what;
    EXPECT_EQ(clock_reads_, 0) << c.what;
    EXPECT_EQ(fs::symlink_status(device_file()).type(), kind) << c.what;
    EXPECT_EQ(app_->state<RunnerHost>(), nullptr) << c.what;
    // The path is cleared so the next case can make its own kind of entry there.
    fs::remove_all(device_file());
  }
  // Up to the bound, white space around the identifier is still read and trimmed.
  write_device_file(valid + std::string(kDeviceIdFileMaxBytes - valid.size(), '\n'));
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(app_->state<RunnerHost>()->device_id, valid);
}

TEST_F(SetupApp, DeviceIdentifierThatIsNotUtf8StopsWithoutANewOne) {
  // 0xFF can never appear in UTF-8, so the read fails with the decoder's text, and the bad file is
  // kept.
  write_device_file("abc\xFF");
  const auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), device_file().string() + ": stream did not contain valid UTF-8");
  EXPECT_EQ(clock_reads_, 0);
  EXPECT_EQ(read(device_file()), "abc\xFF");
}

// A file where "profiles" should be stops setup before any later directory is made, which shows
// that profiles is created first.
TEST_F(SetupApp, ProfilesThatCannotBeMadeStopsBeforeJobs) {
  fs::create_directories(data_);
  std::ofstream(data_ / "profiles") << "a plain file";
  const auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with((data_ / "profiles").string() + ": ")) << result.error();
  EXPECT_TRUE(result.error().ends_with(")")) << result.error();
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
  for (const char* dir : {"jobs", "logs", "cache", "runner"}) EXPECT_FALSE(fs::exists(data_ / dir)) << dir;
  EXPECT_EQ(app_->state<RunnerHost>(), nullptr);
}

// runner/config is made before runner/browser-cache. A failure at config leaves browser-cache
// unmade.
TEST_F(SetupApp, RunnerConfigThatCannotBeMadeStops) {
  fs::create_directories(data_ / "runner");
  std::ofstream(data_ / "runner" / "config") << "a plain file";
  const auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with((data_ / "runner" / "config").string() + ": ")) << result.error();
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
  EXPECT_FALSE(fs::exists(data_ / "runner" / "browser-cache"));
}

// The identifier is handled only after every directory exists. Here config exists, but the
// identifier file and the host were never made.
TEST_F(SetupApp, BrowserCacheThatCannotBeMadeStopsBeforeTheIdentifier) {
  fs::create_directories(data_ / "runner");
  std::ofstream(data_ / "runner" / "browser-cache") << "a plain file";
  const auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with((data_ / "runner" / "browser-cache").string() + ": ")) << result.error();
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
  EXPECT_TRUE(fs::is_directory(data_ / "runner" / "config"));
  EXPECT_FALSE(fs::exists(device_file()));
  EXPECT_EQ(clock_reads_, 0);
  EXPECT_EQ(app_->state<RunnerHost>(), nullptr);
}

// The first run builds the layout, and the identifier is then removed so the next run must write a
// new one. In an unprivileged child, config is made read-only (0500), so the write fails with
// EACCES.
TEST_F(SetupApp, NewIdentifierThatCannotBeWrittenStopsWithTheIoText) {
  testing::UnprivilegedScratch scratch;
  root_ = scratch.path();
  data_ = root_ / "data" / "kr.quorvel.desktop";
  resources_ = root_ / "res";
  app_->set_data_dir(data_);
  app_->set_resource_dir(resources_);
  ASSERT_TRUE(run().has_value());
  fs::remove(device_file());
  const fs::path config = device_file().parent_path();
  // The lambda's result becomes the child's verdict: 0 for success, 77 when privileges cannot be
  // dropped, which is turned into a skip.
  const int verdict = run_unprivileged(root_, [&] {
    if (::chmod(config.c_str(), 0500) != 0) return false;
    auto app = FakeApp::create();
    app->set_data_dir(data_);
    app->set_resource_dir(resources_);
    const auto result = setup_app(*app, environment_);
    if (result || result.error() != device_file().string() + ": Permission denied (os error 13)") {
      std::fprintf(stderr, "setup: %s\n", result ? "succeeded" : result.error().c_str());
      return false;
    }
    return app->state<RunnerHost>() == nullptr;
  });
  if (verdict == 77) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(verdict, 0);
  // symlink_status also catches a dangling link, so no file or link of any kind is left at the
  // name.
  EXPECT_FALSE(fs::exists(fs::symlink_status(device_file())));
}

// A link found where the identifier goes reads as a missing file; it is then
// replaced by the identifier's own file, never written through.
TEST_F(SetupApp, ALinkAtTheIdentifierIsReplacedNotFollowed) {
  // One target lies in an existing directory and one in a directory that does not exist. In both
  // cases the link is replaced by a regular file, nothing appears at the target, and no temporary
  // file is left in config.
  const fs::path outside = root_ / "outside";
  const fs::path targets[] = {outside / "device-id", root_ / "gone" / "device-id"};
  for (const auto& target : targets) {
    fs::create_directories(outside);
    fs::create_directories(device_file().parent_path());
    fs::remove(device_file());
    fs::create_symlink(target, device_file());
    auto app = FakeApp::create();
    app->set_data_dir(data_);
    app->set_resource_dir(resources_);
    const auto result = setup_app(*app, environment_);
    ASSERT_TRUE(result.has_value()) << target << ": " << result.error();
    EXPECT_EQ(app->state<RunnerHost>()->device_id, "device-187fb64830b2ed15-10e1");
    EXPECT_EQ(fs::symlink_status(device_file()).type(), fs::file_type::regular) << target;
    EXPECT_EQ(read(device_file()), "device-187fb64830b2ed15-10e1");
    EXPECT_TRUE(fs::is_empty(outside)) << target;
    EXPECT_FALSE(fs::exists(root_ / "gone")) << target;
    // Nothing but the identifier is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(device_file().parent_path()), fs::directory_iterator()), 1)
        << target;
  }
}

// A first start cut short at any point leaves no identifier or the whole one:
// the file is never made at its name and then filled, it arrives there whole.
TEST_F(SetupApp, TheNewIdentifierArrivesWholeByARename) {
  const fs::path config = device_file().parent_path();
  fs::create_directories(config);
  // The watch is non-blocking, so the read loop below ends once the queued events are drained.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, config.c_str(), IN_ALL_EVENTS), 0);
  ASSERT_TRUE(run().has_value());
  std::vector<uint32_t> at_the_name;
  alignas(inotify_event) char buffer[64 * 1024];
  // Only events named "device-id" are kept, so events for a temporary name do not count.
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name) == "device-id") at_the_name.push_back(event->mask);
      // Each record is the fixed header followed by len bytes of name, so the next record starts
      // there.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  // A single IN_MOVED_TO, with no create or write, shows that the file was written under another
  // name and renamed into place.
  EXPECT_EQ(at_the_name, std::vector<uint32_t>{IN_MOVED_TO});
  EXPECT_EQ(read(device_file()), "device-187fb64830b2ed15-10e1");
}

// Existing directories keep their mode; "logs" with no permissions at all still passes and is left
// unchanged.
TEST_F(SetupApp, ExistingDirectoriesAreAcceptedAsTheyAre) {
  for (const char* dir : {"profiles", "jobs", "logs", "cache", "runner/config", "runner/browser-cache"}) {
    fs::create_directories(data_ / dir);
  }
  fs::permissions(data_ / "logs", fs::perms::none);
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(fs::status(data_ / "logs").permissions(), fs::perms::none);
}

TEST_F(SetupApp, ResolverFailuresStopWithTheResolverText) {
  // A failure to resolve the data directory stops setup before anything is created.
  app_->fail_call("app.app_data_dir", "no data directory");
  EXPECT_EQ(run().error(), "no data directory");
  EXPECT_FALSE(fs::exists(data_));

  app_->clear_failures();
  // The resource directory is resolved only after the directories are made but before the
  // identifier, so the layout exists while no identifier file or host does.
  app_->fail_call("app.resource_dir", "no resource directory");
  EXPECT_EQ(run().error(), "no resource directory");
  EXPECT_TRUE(fs::is_directory(data_ / "runner" / "browser-cache"));
  EXPECT_FALSE(fs::exists(device_file()));
  EXPECT_EQ(app_->state<RunnerHost>(), nullptr);
}

TEST_F(SetupApp, ClockBeforeTheEpochStopsTheFirstStart) {
  // A clock error is returned with its own text, and no file is written.
  environment_.now_nanos = []() -> Result<unsigned __int128> { return fail("clock before the epoch"); };
  EXPECT_EQ(run().error(), "clock before the epoch");
  EXPECT_FALSE(fs::exists(device_file()));
}

TEST_F(SetupApp, SystemEnvironmentReadsTheClockAndThePid) {
  const auto environment = system_setup_environment();
  const auto nanos = environment.now_nanos();
  ASSERT_TRUE(nanos.has_value());
  // The real clock must be later than the fixed kNanos, and the pid must match getpid.
  EXPECT_GT(*nanos, kNanos);
  EXPECT_EQ(environment.process_id(), static_cast<uint32_t>(::getpid()));
}

}  // namespace
}  // namespace quorvel
