/*
 * Starts the real GTK shell inside the test binary and runs every Google Test case from its ready
 * event, so tests execute on the UI thread while wait_until turns the loop. The builder wires the
 * shell's callbacks to the Harness counters. The data and resource folders go in a fresh temporary
 * home, which is removed after the run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "config/app_config.h"
#include "config/shell_content.h"
#include "main/dispatch_command.h"
#include "platform/task_runtime.h"
#include "shell_harness.h"
#include "private_dirs.h"

using namespace quorvel;
using namespace quorvel::gtk::testing;

int main(int argc, char** argv) {
  run_in_private_dirs();
  ::testing::InitGoogleTest(&argc, argv);
  // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory in place.
  std::string home_template = (std::filesystem::temp_directory_path() / "quorvel-gtk-test-XXXXXX").string();
  const std::filesystem::path home = mkdtemp(home_template.data());

  gtk::ShellBuilder builder;
  builder.single_instance([](App&) { ++harness().second_starts; });
  builder.manage(std::make_shared<TaskRuntime>());
  builder.on_window_event([](Window&, WindowEventKind) { ++harness().window_events; });
  builder.invoke_handler([](CommandCall call) {
    ++harness().handled_calls;
    if (harness().on_call) harness().on_call(call);
    // A granted command answered from another thread, as the runner's are.
    // Asked to, it answers with what it was given.
    if (call.command == "runner_info") {
      // reply and args are copied into the detached thread, so it outlives this call. Args with an
      // echo key resolve as {echo: value}; anything else resolves as {fromWorker: true}.
      std::thread([reply = call.reply, args = call.args] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply.resolve(args.is_object() && args.contains("echo") ? Json{{"echo", args["echo"]}}
                                                                : Json{{"fromWorker", true}});
      }).detach();
      return true;
    }
    return dispatch_command(std::move(call)) == Dispatch::handled;
  });
  auto context = std::make_shared<AppContext>(build_app_context(table_with_test_pages()));
  builder.manage(context);
  auto built =
      builder.build(shell_content(context), {"kr.quorvel.desktop.shelltest", home / "data", home / "resources"});
  if (!built) {
    std::fprintf(stderr, "shell build failed: %s\n", built.error().c_str());
    return 1;
  }
  harness().shell = std::dynamic_pointer_cast<gtk::ShellApp>(*built);
  // Stays 1, a failure exit, unless the ready event runs the tests.
  int result = 1;
  harness().shell->run([&](App&, gtk::ShellEvent event) {
    if (event != gtk::ShellEvent::ready) return;
    result = RUN_ALL_TESTS();
    harness().shell->quit();
  });
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
