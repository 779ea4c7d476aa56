#include "runner/chromium_install.h"

#include <signal.h>

#include <cerrno>
#include <functional>
#include <future>
#include <thread>

#include "login_helpers.h"
#include "main/command_bodies.h"

namespace quorvel {
namespace {

using namespace login_testing;
using namespace std::chrono_literals;

const std::string kInstalledAnswer = "\"Chromium browser is installed.\"";

class ChromiumInstall : public ::testing::Test {
 protected:
  ChromiumInstall() : layout(make_layout(dir.path())) {}

  std::shared_ptr<RunnerHost> host_with(RunnerLimits limits = {}) {
    limits.install_poll = 20ms;
    return make_host(layout, limits);
  }
  fs::path cli_dir() const { return layout.paths().playwright_cli.parent_path(); }
  void script(const Json& value) { write_file(cli_dir() / "script.json", value.dump()); }
  std::vector<Json> runs() const {
    std::vector<Json> out;
    std::istringstream lines(read_file(cli_dir() / "runs.jsonl"));
    for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
    return out;
  }

  TempDir dir;
  RunnerLayout layout;
};

TEST(ChromiumExitCode, CodeOrUnknown) {
  EXPECT_EQ(exit_code_text(ExitStatus{1, std::nullopt}), "1");
  EXPECT_EQ(exit_code_text(ExitStatus{255, std::nullopt}), "255");
  EXPECT_EQ(exit_code_text(ExitStatus{std::nullopt, 9}), "unknown");
}

TEST_F(ChromiumInstall, InstallsWithTheCommandLineAndCleanedEnvironment) {
  ScopedEnv node_options("NODE_OPTIONS", "--max-old-space-size=256");
  ScopedEnv node_path("NODE_PATH", "/opt/elsewhere");
  script({{"action", "install"}});
  Harness harness(host_with());

  const auto answer = harness.call(runner_install_browser_command, "runner_install_browser", Json::object());
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, kInstalledAnswer);

  const auto recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["argv"], Json::array({layout.paths().playwright_cli.string(), "install", "chromium",
                                              "--no-shell"}));
  const auto& env = recorded[0]["env"];
  EXPECT_FALSE(env.contains("NODE_OPTIONS"));
  EXPECT_FALSE(env.contains("NODE_PATH"));
  EXPECT_EQ(env["PLAYWRIGHT_BROWSERS_PATH"], layout.paths().browsers_dir.string());
  EXPECT_EQ(env["PLAYWRIGHT_SKIP_BROWSER_GC"], "1");
  // Nobody reads the installer's output, so a pipe there could fill up and stall it.
  EXPECT_EQ(recorded[0]["streams"], Json::array({"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_EQ(recorded[0]["cwd"], fs::current_path().string());

  const auto info = harness.call(runner_info_command, "runner_info", Json::object());
  EXPECT_EQ(info.text, R"({"deviceId":"device-1","browserInstalled":true})");
}

TEST_F(ChromiumInstall, FailedEndingsNameTheExitCode) {
  struct Case {
    Json script;
    std::string message;
  };
  const Case cases[] = {
      {{{"action", "fail"}, {"code", 1}}, "Chromium install failed with exit code 1."},
      {{{"action", "fail"}, {"code", 42}, {"delayMs", 100}}, "Chromium install failed with exit code 42."},
      {{{"action", "signal"}}, "Chromium install failed with exit code unknown."},
  };
  auto host = host_with();
  for (const auto& c : cases) {
    script(c.script);
    EXPECT_EQ(install_chromium(*host), fail(c.message)) << c.script.dump();
  }
}

TEST_F(ChromiumInstall, AnInstallerThatNeverEndsIsKilledAndReaped) {
  RunnerLimits limits;
  limits.install_timeout = 2s;
  auto host = host_with(limits);
  // The installer may be killed before Node.js has even started on a busy
  // machine, so a wrapper notes the process id before it becomes node.
  const auto pid_file = dir.path() / "installer-pid";
  fs::remove(host->node_binary);
  write_file(host->node_binary, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec /usr/bin/node \"$@\"\n");
  fs::permissions(host->node_binary, fs::perms::owner_all);
  script({{"action", "hang"}});
  EXPECT_EQ(install_chromium(*host),
            fail(std::string("Chromium install timed out. Try again when the network is stable.")));
  ASSERT_TRUE(fs::exists(pid_file));
  const pid_t pid = std::stoi(read_file(pid_file));
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  script({{"action", "install"}});
  EXPECT_EQ(install_chromium(*host), std::string(kChromiumInstalled));
}

TEST_F(ChromiumInstall, ASecondInstallIsRefusedWithoutStartingAProcess) {
  auto host = host_with();
  const auto release = dir.path() / "release";
  script({{"action", "hang"}, {"releaseFile", release.string()}});
  auto first = std::async(std::launch::async, [&] { return install_chromium(*host); });
  for (int i = 0; i < 500 && !fs::exists(cli_dir() / "runs.jsonl"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(runs().size(), 1u);

  Harness harness(host);
  const auto second = harness.call(runner_install_browser_command, "runner_install_browser", Json::object());
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, "Chromium install is already running.");

  write_file(release, "");
  EXPECT_EQ(first.get(), std::string(kChromiumInstalled));
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(ChromiumInstall, MissingPiecesStartNothingAndFreeTheLock) {
  auto host = host_with();
  script({{"action", "install"}});
  fs::remove(layout.paths().playwright_cli);
  EXPECT_EQ(install_chromium(*host), fail(std::string("Bundled Playwright CLI is missing")));
  fs::remove(layout.paths().node_binary);
  EXPECT_EQ(install_chromium(*host), fail(std::string("Bundled Node runtime is missing")));
  EXPECT_FALSE(fs::exists(cli_dir() / "runs.jsonl"));
  EXPECT_EQ(host->browser_install_lock.try_lock().first, TryLock::acquired);
}

TEST_F(ChromiumInstall, AnUnusableLockRefusesLikeABusyOne) {
  auto host = host_with();
  script({{"action", "install"}});
  host->browser_install_lock.lock()->poison();
  EXPECT_EQ(install_chromium(*host), fail(std::string("Chromium install is already running.")));
  EXPECT_FALSE(fs::exists(cli_dir() / "runs.jsonl"));
}

TEST_F(ChromiumInstall, RunnerInfoLooksOnlyAtEntryNames) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    bool installed;
  };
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
    fs::remove_all(browsers);
    fs::create_directories(browsers);
    c.arrange(browsers);
    EXPECT_EQ(has_chromium_build(browsers), c.installed) << c.name;
    const auto info = harness.call(runner_info_command, "runner_info", Json::object());
    EXPECT_EQ(info.text, std::string(R"({"deviceId":"device-1","browserInstalled":)") +
                             (c.installed ? "true" : "false") + "}")
        << c.name;
  }
}


TEST_F(ChromiumInstall, StartFailuresAreIoTextsAndFreeTheLock) {
  struct Case {
    const char* name;
    std::function<void(const RunnerPaths&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"runner root is a file",
       [](const RunnerPaths& p) {
         fs::remove_all(p.runner_root);
         write_file(p.runner_root, "");
       },
       "Not a directory (os error 20)"},
      {"node not executable",
       [](const RunnerPaths& p) {
         fs::remove(p.node_binary);
         write_file(p.node_binary, "#!/bin/sh\nexit 0\n");
         fs::permissions(p.node_binary, fs::perms::owner_read | fs::perms::owner_write);
       },
       "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    TempDir base;
    const auto case_layout = make_layout(base.path());
    write_file(case_layout.paths().playwright_cli.parent_path() / "script.json", Json{{"action", "install"}}.dump());
    auto host = make_host(case_layout);
    c.arrange(case_layout.paths());
    EXPECT_EQ(install_chromium(*host), fail(c.message)) << c.name;
    EXPECT_FALSE(fs::exists(case_layout.paths().playwright_cli.parent_path() / "runs.jsonl")) << c.name;
    EXPECT_EQ(host->browser_install_lock.try_lock().first, TryLock::acquired) << c.name;
  }
}

TEST_F(ChromiumInstall, AMissingBrowsersDirectoryIsCreatedBeforeTheInstaller) {
  auto host = host_with();
  fs::remove_all(layout.paths().browsers_dir);
  script({{"action", "fail"}, {"code", 3}});
  EXPECT_EQ(install_chromium(*host), fail(std::string("Chromium install failed with exit code 3.")));
  EXPECT_TRUE(fs::is_directory(layout.paths().browsers_dir));
}


TEST_F(ChromiumInstall, RunnerInfoAnswersWhileAnInstallHoldsTheLock) {
  Harness harness(host_with());
  auto held = harness.host->browser_install_lock.try_lock();
  ASSERT_EQ(held.first, TryLock::acquired);
  const auto info = harness.call(runner_info_command, "runner_info", Json::object());
  EXPECT_TRUE(info.ok) << info.text;
  EXPECT_EQ(info.text, R"({"deviceId":"device-1","browserInstalled":false})");
}

}  // namespace
}  // namespace quorvel
