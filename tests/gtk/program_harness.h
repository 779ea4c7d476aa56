#pragma once

// The program's own shell (program_shell_builder, setup hook included) built
// in the test process on a temporary directory: <root>/data is the data
// directory, <root>/res the resource directory with node and the stand-in
// bridge, so the page's runner commands reach a real child process.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/gtk/app_webview.h"
#include "platform/gtk/shell_app.h"
#include "platform/task_runtime.h"

namespace quorvel::gtk::testing {

// Before anything reads them: HOME is an empty directory under `root` of the
// test's own, which nothing may write into, and the per-user XDG directories
// lie beside it.
void use_private_home(const std::filesystem::path& root);

// Without `with_runner` the resource directory holds no runner files, so the
// launcher page's own sign-in start fails at once and the page goes quiet.
std::shared_ptr<ShellApp> build_program_shell(const std::filesystem::path& root, const std::string& application_id,
                                              std::shared_ptr<TaskRuntime> runtime, bool with_runner = true);

// Runs `shell` (built by build_program_shell, kept off the network) and every
// test from its ready event, then ends it as closing the window would; the
// tests' result, or 1 when there is no shell.
int run_all_tests_in(std::shared_ptr<ShellApp> shell);

// Sends every request of the shell's web views to a closed local port, so a
// service view fails to load at once instead of reaching the network.
void keep_off_the_network(ShellApp& shell);

// Makes a recorder the default handler of https addresses for this process,
// through the XDG directories it has set and nothing has read yet: what the
// shell hands to the system browser is appended to <dir>/opened.
void install_recording_browser(const std::filesystem::path& dir);
// Every address the recorder has been given so far, in order.
std::vector<std::string> opened_in_browser();
// The same, once whatever `view` was asked to open before has been decided:
// the page then sends itself to an outside address, which the shell hands to
// the recorder after the decisions before it, as the user's. That last
// address is left out.
std::vector<std::string> opened_in_browser_after_fence(AppWebView& view);

// What the stand-in bridge under <root>/data/runner saw: each line it
// received, and one object per start.
std::vector<std::string> bridge_lines(const std::filesystem::path& root);
std::vector<nlohmann::json> bridge_starts(const std::filesystem::path& root);

// The bounds of `widget` inside the window's overlay, as {x, y, width, height}.
std::vector<double> bounds_in(GtkWidget* widget, GtkWidget* container);

// The session cookie of the service's sign-in, as the sign-in page would leave
// it, in the shell's network session; a max_age of -1 leaves it without an
// expiry.
void sign_in_to_service(int max_age = 3600);

// The main of a window-test program whose page talks to the stand-in bridge:
// private folders, a temporary root (also put in `root` when given) whose
// runner directory holds `script` before the page's first request, and every
// test run in the program's own shell.
int run_tests_with_bridge_script(int argc, char** argv, const nlohmann::json& script,
                                 const std::string& application_id, std::filesystem::path* root = nullptr);

}  // namespace quorvel::gtk::testing
