// A process that watches for the loss of its display and is then told, by a
// direct call of the X library's I/O error handler, that the loss happened,
// as the library itself would tell it. Needs no display.
//   display_loss_child once    the loss is found once; the watch's callback returns
//   display_loss_child again   the callback makes an X call that finds the loss again
// The callback writes "ending" on standard output when it starts and
// "returned" if the second finding ever returns to it.

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/gtk/display_loss.h"

namespace {

XIOErrorHandler installed = nullptr;

void say(const char* word) { (void)::write(STDOUT_FILENO, word, std::strlen(word)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool again = std::strcmp(argv[1], "again") == 0;
  quorvel::gtk::watch_display_loss([again] {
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
