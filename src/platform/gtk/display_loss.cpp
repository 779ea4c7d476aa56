#include "platform/gtk/display_loss.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/process_end.h"

namespace quorvel::gtk {
namespace {

// Xlib's handler type, `int (*)(Display*)`. Looked up at run time rather than
// linked: GTK loads the X library itself, and only its X11 backend uses it.
using IoErrorHandler = int (*)(void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

// Set and cleared on the main thread, read by whichever thread finds the loss.
struct Watch {
  std::mutex mutex;
  std::function<void()> on_loss;
  IoErrorHandler previous = nullptr;
  bool set = false;
};

Watch& watch() {
  // Never destroyed: the handler may still be entered while the process ends.
  static auto* current = new Watch;
  return *current;
}

SetIoErrorHandler set_io_error_handler() {
  return reinterpret_cast<SetIoErrorHandler>(::dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
}

int display_lost(void*) {
  // The thread that is ending the program; 0 while none is.
  static std::atomic<pid_t> ending{0};
  const pid_t self = ::gettid();
  pid_t first = 0;
  if (!ending.compare_exchange_strong(first, self)) {
    // Entered again from inside `on_loss` on this thread: waiting here would
    // wait for this thread itself, for ever. `on_loss` may hold any lock
    // here, so only what takes none is still done.
    if (first == self) end_process_at_once(kDisplayLossStatus);
    for (;;) ::pause();
  }
  std::function<void()> on_loss;
  {
    auto& current = watch();
    std::lock_guard lock(current.mutex);
    on_loss = current.on_loss;
  }
  if (on_loss) on_loss();
  // The X library ends the process when this returns; it must not return into it.
  std::_Exit(kDisplayLossStatus);
}

}  // namespace

void watch_display_loss(std::function<void()> on_loss) {
  const auto set_handler = set_io_error_handler();
  if (!set_handler) return;
  auto& current = watch();
  std::lock_guard lock(current.mutex);
  current.on_loss = std::move(on_loss);
  const IoErrorHandler previous = set_handler(display_lost);
  if (!current.set) current.previous = previous;
  current.set = true;
}

void stop_watching_display_loss() {
  auto& current = watch();
  std::lock_guard lock(current.mutex);
  if (!current.set) return;
  if (const auto set_handler = set_io_error_handler()) set_handler(current.previous);
  current.on_loss = nullptr;
  current.previous = nullptr;
  current.set = false;
}

}  // namespace quorvel::gtk
