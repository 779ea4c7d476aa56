#include "platform/gtk/display_loss.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quorvel::gtk {
namespace {

// Xlib's handler type, `int (*)(Display*)`. Looked up at run time rather than
// linked: GTK loads the X library itself, and only its X11 backend uses it.
using IoErrorHandler = int (*)(void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

struct Watch {
  std::function<void()> on_loss;
  IoErrorHandler previous = nullptr;
  bool set = false;
};

Watch& watch() {
  static Watch current;
  return current;
}

SetIoErrorHandler set_io_error_handler() {
  return reinterpret_cast<SetIoErrorHandler>(::dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
}

int display_lost(void*) {
  // Every thread with a connection to the dead display may come here; one
  // ends the program, the others wait for it to do so.
  static std::atomic_flag ending = ATOMIC_FLAG_INIT;
  if (ending.test_and_set()) {
    for (;;) ::pause();
  }
  if (auto& on_loss = watch().on_loss) on_loss();
  // The X library ends the process when this returns; it must not return into it.
  std::_Exit(1);
}

}  // namespace

void watch_display_loss(std::function<void()> on_loss) {
  const auto set_handler = set_io_error_handler();
  if (!set_handler) return;
  auto& current = watch();
  current.on_loss = std::move(on_loss);
  const IoErrorHandler previous = set_handler(display_lost);
  if (!current.set) current.previous = previous;
  current.set = true;
}

void stop_watching_display_loss() {
  auto& current = watch();
  if (!current.set) return;
  if (const auto set_handler = set_io_error_handler()) set_handler(current.previous);
  current = {};
}

}  // namespace quorvel::gtk
