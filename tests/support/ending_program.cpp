// A program that starts a child and begins an update, then ends as told; the
// tests of what a program's end leaves behind run it as their own process.
//   ending_program <how> <dir>
// It starts `sleep` and creates an update file for <dir>/vessora-desktop,
// writes "<child pid> <update file>\n" on its standard output and waits for
// its standard input to close. Then, with <how>:
//   way-out  ends as the program does on each of its own ways out
//   vanish   ends at once, as a crash does

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "platform/process_end.h"
#include "platform/updater.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 3) return 2;
  const std::string how = argv[1];
  ChildSpec spec;
  spec.program = "/bin/sleep";
  spec.args = {"1000"};
  auto child = spawn_child(spec);
  if (!child) return 3;
  auto update = UpdateFile::create(std::filesystem::path(argv[2]) / "vessora-desktop");
  if (!update) return 4;
  std::printf("%d %s\n", static_cast<int>(child->pid()), update->path().c_str());
  std::fflush(stdout);
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  if (how == "way-out") end_process(0);
  std::_Exit(0);
}
