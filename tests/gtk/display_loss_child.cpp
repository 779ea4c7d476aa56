// A process that watches for the loss of its display and is then told, by a
// direct call of the X library's I/O error handler, that the loss happened,
// as the library itself would tell it. Needs no display.
//   display_loss_child once <dir>    the loss is found once; the watch's callback returns
//   display_loss_child again <dir>   the callback makes an X call that finds the loss again
// First, as the program may have when its display goes, it starts a child
// that starts one of its own in its group, and begins an update of
// <dir>/vessora-desktop; it writes "<grandchild pid> <update file>" on a line.
// The callback writes "ending" on standard output when it starts and
// "returned" if the second finding ever returns to it.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/child_process.h"
#include "platform/gtk/display_loss.h"
#include "platform/updater.h"

// After ours: Xlib defines Status as a macro.
#include <X11/Xlib.h>

namespace {

XIOErrorHandler installed = nullptr;

void say(const char* word) { (void)::write(STDOUT_FILENO, word, std::strlen(word)); }

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 3) return 2;
  const bool again = std::strcmp(argv[1], "again") == 0;

  ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", "sleep 1000 & echo $!; wait"};
  spec.stdout_mode = ChildStdio::pipe;
  auto child = spawn_child(spec);
  if (!child) return 5;
  std::string grandchild;
  char byte;
  while (::read(child->stdout_pipe().get(), &byte, 1) == 1 && byte != '\n') grandchild += byte;
  auto update = UpdateFile::create(std::filesystem::path(argv[2]) / "vessora-desktop");
  if (!update) return 6;
  std::printf("%s %s\n", grandchild.c_str(), update->path().c_str());
  std::fflush(stdout);

  gtk::watch_display_loss([again] {
    say("ending\n");
    if (!again) return;
    installed(nullptr);
    say("returned\n");
  });
  // The handler the watch put in place (asking for it puts Xlib's own back).
  installed = XSetIOErrorHandler(nullptr);
  XSetIOErrorHandler(installed);
  if (!installed) return 3;
  installed(nullptr);
  return 4;
}
