#pragma once

// The engine's web processes that this test process started, and which of
// them runs a given view's page, for tests that end a page's process as the
// system would.

#include <sys/types.h>
#include <webkit/webkit.h>

#include <vector>

namespace quorvel::gtk::testing {

// At any depth below this process (a sandbox may stand between), the newest first.
std::vector<pid_t> web_processes();

// The one that runs `view`'s page: with every other web process stopped, the
// page still answers. 0 when none is found.
pid_t web_process_of(WebKitWebView* view);

// Kills the process running `view`'s page as the system's OOM killer would;
// false when it cannot be found.
bool kill_web_process_of(WebKitWebView* view);

}  // namespace quorvel::gtk::testing
