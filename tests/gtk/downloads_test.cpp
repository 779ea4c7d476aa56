// No web view saves a file: every download a page starts, from a blob: link
// or from a response that asks to be saved, is cancelled before a byte lands.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "local_server.h"
#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every entry under HOME (set to an empty directory by the test's main).
std::vector<std::string> files_under_home() {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(std::getenv("HOME"), ignored)) {
    found.push_back(entry.path().string());
  }
  return found;
}

struct DownloadCount {
  int* started;
};

TEST(Downloads, NoPageWritesAFile) {
  ASSERT_TRUE(std::getenv("HOME"));
  ASSERT_EQ(files_under_home(), std::vector<std::string>{});
  LocalServer server;
  LocalHostReachable reachable(harness().shell->network_session());
  server.put("/page.html", "text/html", "<!doctype html><body data-page=\"probe\"></body>");
  server.put("/report.txt", "text/plain", "saved behind the user's back\n",
             {{"Content-Disposition", "attachment; filename=\"report.txt\""}});

  // Any view, not only the service views: one made with no handlers of its own.
  WebViewSpec spec;
  spec.label = "download-probe";
  spec.url = server.url("/page.html");
  auto added = launcher_window()->add_child(std::move(spec), {0, 85}, {400, 300});
  ASSERT_TRUE(added);
  auto probe = std::dynamic_pointer_cast<AppWebView>(*added);
  ASSERT_TRUE(wait_until([&] {
    return run_js(probe->native(), "return document.body?.dataset.page ?? null;") == json({{"value", "probe"}});
  }));
  int started = 0;
  SignalHandle counting = connect_signal(
      harness().shell->network_session(), "download-started",
      +[](WebKitNetworkSession*, WebKitDownload*, DownloadCount* count) { ++*count->started; },
      new DownloadCount{&started});

  struct Case {
    const char* how;
    std::string script;
  };
  const Case cases[] = {
      {"blob link",
       "const a = document.createElement('a');"
       "a.href = URL.createObjectURL(new Blob(['[Desktop Entry]\\nExec=true\\n'], {type: 'application/octet-stream'}));"
       "a.download = 'autostart.desktop'; document.body.append(a); a.click(); return null;"},
      {"attachment response", "location.href = " + json(server.url("/report.txt")).dump() + "; return null;"},
  };
  for (const Case& c : cases) {
    const int before = started;
    run_js(probe->native(), c.script);
    EXPECT_TRUE(wait_until([&] { return started > before; }, 5s)) << c.how;
    // Time for a download that was not stopped to write its file.
    wait_until([] { return false; }, 1s);
    EXPECT_EQ(files_under_home(), std::vector<std::string>{}) << c.how;
  }
  EXPECT_TRUE(server.saw("/report.txt"));
  EXPECT_TRUE(probe->close());
}

}  // namespace
}  // namespace quorvel::gtk::testing
