/*
 * Drives runner_install_browser and runner_info through Harness on the ChromiumInstall fixture,
 * where script() sets what the launched installer does and runs() returns what each launch
 * recorded: argv, environment, streams and working directory. The tests check how the installer is
 * launched, that a second install is refused while the first still holds the browser install lock,
 * and that a build is detected from entry names in the browsers directory alone. runner_info must
 * answer even while that lock is held.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "command_harness.h"
#include "main/commands/command_bodies.h"
#include "runner/chromium_fixture.h"
#include "runner/chromium_install.h"

namespace quorvel {
namespace {

using namespace login_testing;
using namespace std::chrono_literals;

// The answer is a JSON string, hence the quotes inside the text.
const std::string kInstalledAnswer = "\"Chromium browser is installed.\"";

TEST_F(ChromiumInstall, InstallsWithTheCommandLineAndCleanedEnvironment) {
  // Setting both variables first means their absence from the recorded environment shows the
  // install removes them, not that they were never set.
  ScopedEnv node_options("NODE_OPTIONS", "--max-old-space-size=256");
  ScopedEnv node_path("NODE_PATH", "/opt/elsewhere");
  script({{"action", "install"}});
  Harness harness(host_with());

  const auto answer = harness.call(runner_install_browser_command, "runner_install_browser", Json::object());
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, kInstalledAnswer);

  const auto recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["argv"],
            Json::array({layout.paths().playwright_cli.string(), "install", "chromium", "--no-shell"}));
  const auto& env = recorded[0]["env"];
  EXPECT_FALSE(env.contains("NODE_OPTIONS"));
  EXPECT_FALSE(env.contains("NODE_PATH"));
  // The installer is pointed at the layout's browsers directory, the same one runner_info
  // inspects.
  EXPECT_EQ(env["PLAYWRIGHT_BROWSERS_PATH"], layout.paths().browsers_dir.string());
  EXPECT_EQ(env["PLAYWRIGHT_SKIP_BROWSER_GC"], "1");
  // Nobody reads the installer's output, so a pipe there could fill up and stall it.
  EXPECT_EQ(recorded[0]["streams"], Json::array({"/dev/null", "/dev/null", "/dev/null"}));
  // The installer runs in the test's own working directory.
  EXPECT_EQ(recorded[0]["cwd"], fs::current_path().string());

  // The same harness then sees the build the scripted install left behind.
  const auto info = harness.call(runner_info_command, "runner_info", Json::object());
  EXPECT_EQ(info.text, R"({"deviceId":"device-1","browserInstalled":true})");
}

TEST_F(ChromiumInstall, ASecondInstallIsRefusedWithoutStartingAProcess) {
  auto host = host_with();
  const auto release = dir.path() / "release";
  script({{"action", "hang"}, {"releaseFile", release.string()}});
  // Called directly on another thread so it holds the lock while the command below runs; the
  // script keeps it running until the release file exists.
  auto first = std::async(std::launch::async, [&] { return install_chromium(*host); });
  // The stand-in may create its record before it writes the line: wait for the line itself.
  for (int i = 0; i < 500 && runs().empty(); ++i) std::this_thread::sleep_for(10ms);
  // The future from std::async blocks in its destructor, so the release file is written before
  // failing, or the test would hang on the running install.
  if (runs().size() != 1u) {
    write_file(release, "");  // lets the first install end, so the test fails instead of hanging
    FAIL() << "the first install recorded " << runs().size() << " runs";
  }

  Harness harness(host);
  const auto second = harness.call(runner_install_browser_command, "runner_install_browser", Json::object());
  EXPECT_FALSE(second.ok);
  // Refused with this text and, as the count below shows, without a second launch.
  EXPECT_EQ(second.text, "Chromium install is already running.");

  // Lets the hanging first install end, which then reports success.
  write_file(release, "");
  EXPECT_EQ(first.get(), std::string(kChromiumInstalled));
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(ChromiumInstall, RunnerInfoLooksOnlyAtEntryNames) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    bool installed;
  };
  // A build counts when an entry's name starts with lowercase "chromium", whether it is a
  // directory or a plain file; "Chromium" and other browsers do not count, nor does a browsers
  // path that is itself a file.
  const Case cases[] = {
      {"missing directory", [](const fs::path& d) { fs::remove_all(d); }, false},
      {"empty directory", [](const fs::path&) {}, false},
      {"capital C", [](const fs::path& d) { fs::create_directory(d / "Chromium-1187"); }, false},
      {"other build", [](const fs::path& d) { fs::create_directory(d / "firefox-1400"); }, false},
      {"plain file", [](const fs::path& d) { write_file(d / "chromium-notes", "x"); }, true},
      {"headless shell", [](const fs::path& d) { fs::create_directory(d / "chromium_headless_shell-1187"); }, true},
      {"browsers path is a file",
       [](const fs::path& d) {
         fs::remove_all(d);
         write_file(d, "chromium");
       },
       false},
  };
  Harness harness(host_with());
  const auto browsers = layout.paths().browsers_dir;
  for (const auto& c : cases) {
    // Every row starts from an empty browsers directory, since a row may remove or replace it.
    fs::remove_all(browsers);
    fs::create_directories(browsers);
    c.arrange(browsers);
    // The helper and the command must agree on every row.
    EXPECT_EQ(has_chromium_build(browsers), c.installed) << c.name;
    const auto info = harness.call(runner_info_command, "runner_info", Json::object());
    EXPECT_EQ(info.text,
              std::string(R"({"deviceId":"device-1","browserInstalled":)") + (c.installed ? "true" : "false") + "}")
        << c.name;
  }
}

TEST_F(ChromiumInstall, RunnerInfoAnswersWhileAnInstallHoldsTheLock) {
  Harness harness(host_with());
  // held stays in scope through the call, so the install lock is still taken when runner_info
  // runs.
  auto held = harness.host->browser_install_lock.try_lock();
  ASSERT_EQ(held.first, TryLock::acquired);
  const auto info = harness.call(runner_info_command, "runner_info", Json::object());
  EXPECT_TRUE(info.ok) << info.text;
  EXPECT_EQ(info.text, R"({"deviceId":"device-1","browserInstalled":false})");
}

}  // namespace
}  // namespace quorvel
