// Runs the program's own shell on a temporary directory, kept off the network,
// and the tests from its ready event; ends it as closing the window would.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "main/program_shell.h"
#include "program_harness.h"
#include "private_dirs.h"
#include "shell_harness.h"
#include "support/runner_fixture.h"

using namespace quorvel;
using namespace quorvel::gtk::testing;

int main(int argc, char** argv) {
  run_in_private_dirs();
  ::testing::InitGoogleTest(&argc, argv);
  quorvel::testing::TempDir dir;
  use_private_home(dir.path());
  install_recording_browser(dir.path() / "browser");
  auto shell = build_program_shell(dir.path(), "kr.quorvel.desktop.programtest", std::make_shared<TaskRuntime>(),
                                   /*with_runner=*/false);
  return run_all_tests_in(std::move(shell));
}
