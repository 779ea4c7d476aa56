/*
 * Runs install_chromium on a host whose Playwright command line follows script.json and logs each
 * run to runs.jsonl. The tests check the texts returned for failed, signalled, timed-out and
 * unstartable installs, and that an installer that never ends is killed and reaped. They also
 * check that missing files and an unusable lock start nothing, and that the install lock is free
 * again afterwards.
 */
#include "runner/chromium_install.h"

#include <signal.h>

#include <cerrno>
#include <functional>
#include <future>
#include <thread>

#include "chromium_fixture.h"

namespace quorvel {
namespace {

using namespace login_testing;
using namespace std::chrono_literals;

// With no exit code set, the text is "unknown", whatever the second field holds.
TEST(ChromiumExitCode, CodeOrUnknown) {
  EXPECT_EQ(exit_code_text(ExitStatus{1, std::nullopt}), "1");
  EXPECT_EQ(exit_code_text(ExitStatus{255, std::nullopt}), "255");
  EXPECT_EQ(exit_code_text(ExitStatus{std::nullopt, 9}), "unknown");
}

// One host serves every case. Rewriting script.json before each call changes what the next run
// does. With install_poll at 20 ms, the 100 ms delay spans about five polls.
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
  // The wrapper writes its pid and then execs node, which keeps the same pid, so the file names
  // the installer even if it is killed before node starts.
  fs::remove(host->node_binary);
  write_file(host->node_binary, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec /usr/bin/node \"$@\"\n");
  fs::permissions(host->node_binary, fs::perms::owner_all);
  script({{"action", "hang"}});
  EXPECT_EQ(install_chromium(*host),
            fail(std::string("Chromium install timed out. Try again when the network is stable.")));
  // kill with signal 0 still succeeds on a zombie, so ESRCH shows the process was both killed and
  // reaped.
  ASSERT_TRUE(fs::exists(pid_file));
  const pid_t pid = std::stoi(read_file(pid_file));
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  // A second install succeeding shows the timeout left neither the lock nor the directories in a
  // bad state.
  script({{"action", "install"}});
  EXPECT_EQ(install_chromium(*host), std::string(kChromiumInstalled));
}

TEST_F(ChromiumInstall, MissingPiecesStartNothingAndFreeTheLock) {
  auto host = host_with();
  script({{"action", "install"}});
  fs::remove(layout.paths().playwright_cli);
  EXPECT_EQ(install_chromium(*host), fail(std::string("Bundled Playwright CLI is missing")));
  // Both files are missing now, yet the Node message comes back, so the node binary is checked
  // before the CLI.
  fs::remove(layout.paths().node_binary);
  EXPECT_EQ(install_chromium(*host), fail(std::string("Bundled Node runtime is missing")));
  EXPECT_FALSE(fs::exists(cli_dir() / "runs.jsonl"));
  // Taking the lock here proves install_chromium released it on each failure.
  EXPECT_EQ(host->browser_install_lock.try_lock().first, TryLock::acquired);
}

TEST_F(ChromiumInstall, AnUnusableLockRefusesLikeABusyOne) {
  auto host = host_with();
  script({{"action", "install"}});
  // A poisoned lock gets the same refusal as one held by a running install, and no run is started.
  host->browser_install_lock.lock()->poison();
  EXPECT_EQ(install_chromium(*host), fail(std::string("Chromium install is already running.")));
  EXPECT_FALSE(fs::exists(cli_dir() / "runs.jsonl"));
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
         // Replacing the runner root with a file makes any path under it fail with ENOTDIR, error
         // 20.
         fs::remove_all(p.runner_root);
         write_file(p.runner_root, "");
       },
       "Not a directory (os error 20)"},
      {"node not executable",
       [](const RunnerPaths& p) {
         // Without execute bits, starting node fails with EACCES, error 13.
         fs::remove(p.node_binary);
         write_file(p.node_binary, "#!/bin/sh\nexit 0\n");
         fs::permissions(p.node_binary, fs::perms::owner_read | fs::perms::owner_write);
       },
       "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    // Each case damages its own layout, so a fresh directory and host keep cases apart.
    TempDir base;
    const auto case_layout = make_layout(base.path());
    // script.json is written before arrange runs, because arrange may remove the runner root.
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
  // The browsers directory exists afterwards even though the installer fails with code 3.
  EXPECT_EQ(install_chromium(*host), fail(std::string("Chromium install failed with exit code 3.")));
  EXPECT_TRUE(fs::is_directory(layout.paths().browsers_dir));
}

}  // namespace
}  // namespace quorvel
