/*
 * Tells whether a Chromium build is already in the browsers directory, and runs the Playwright
 * installer under the bundled Node to get one. install_chromium takes the host's browser-install
 * lock without waiting, checks the bundled files and makes the browsers directory. It then polls
 * the child until it exits or the install timeout passes, and on time-out kills and reaps it. The
 * installer's spec clears NODE_OPTIONS and NODE_PATH and sets PLAYWRIGHT_BROWSERS_PATH to the
 * directory that has_chromium_build scans.
 */
#include "runner/chromium_install.h"

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/os_error.h"
#include "platform/text.h"
#include "runner/bridge_process.h"

namespace quorvel {

std::string exit_code_text(const ExitStatus& status) {
  return status.code ? std::to_string(*status.code) : std::string("unknown");
}

bool has_chromium_build(const std::filesystem::path& browsers_dir) {
  // Read by hand: a directory iterator ends at the first failed read, and an
  // entry that cannot be read must not hide the ones after it.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(browsers_dir.c_str()), ::closedir);
  if (!dir) return false;
  // A directory whose reads keep failing will not recover; stop asking.
  constexpr int kFailedReadsInARow = 16;
  int failed_in_a_row = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      // A null entry with errno still 0 is the end of the directory. Otherwise the read failed and
      // is retried, so one unreadable entry is skipped, but 16 failures in a row end the scan.
      if (errno == 0 || ++failed_in_a_row == kFailedReadsInARow) return false;
      continue;
    }
    failed_in_a_row = 0;
    // Names are compared as lossy UTF-8 text, so a name whose invalid bytes come after the
    // chromium prefix still matches.
    if (utf8_lossy(entry->d_name).starts_with("chromium")) return true;
  }
}

ChildSpec chromium_installer_spec(const RunnerHost& host) {
  ChildSpec spec;
  spec.program = host.node_binary;
  spec.args = {host.playwright_cli.string(), "install", "chromium", "--no-shell"};
  spec.env_remove = {"NODE_OPTIONS", "NODE_PATH"};
  spec.env_set = {{"PLAYWRIGHT_BROWSERS_PATH", host.browsers_dir.string()}, {"PLAYWRIGHT_SKIP_BROWSER_GC", "1"}};
  spec.stdin_mode = ChildStdio::null;
  spec.stdout_mode = ChildStdio::null;
  return spec;
}

Result<std::string> install_chromium(RunnerHost& host) {
  auto [state, guard] = host.browser_install_lock.try_lock();
  // A second call fails at once with the running message instead of waiting; the guard holds the
  // lock until this function returns.
  if (state != TryLock::acquired) return fail(std::string(kChromiumInstallRunning));

  if (auto s = require_bundled_file(host.node_binary, "Bundled Node runtime is missing"); !s) return fail(s.error());
  if (auto s = require_bundled_file(host.playwright_cli, "Bundled Playwright CLI is missing"); !s) {
    return fail(s.error());
  }
  std::error_code error;
  // An existing directory is not an error here.
  std::filesystem::create_directories(host.browsers_dir, error);
  if (error) return fail(os_error_text(error));

  auto child = spawn_child(chromium_installer_spec(host));
  if (!child) return fail(child.error());
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // A failed poll leaves the process to the handle's destructor, which kills and reaps it.
    const auto ended = child->try_wait();
    if (!ended) return fail(ended.error());
    if (*ended) {
      const ExitStatus& status = **ended;
      // Only exit code 0 counts as installed; an installer ended by a signal has no code and is
      // reported as unknown.
      if (status.code == 0) return std::string(kChromiumInstalled);
      return fail("Chromium install failed with exit code " + exit_code_text(status) + ".");
    }
    // The timeout is checked after each poll, so the child is polled at least once even with a
    // zero timeout, and it may run up to one poll interval past the limit.
    if (std::chrono::steady_clock::now() - started > host.limits.install_timeout) {
      (void)child->kill();
      (void)child->wait();
      return fail(std::string(kChromiumTimedOut));
    }
    std::this_thread::sleep_for(host.limits.install_poll);
  }
}

}  // namespace quorvel
