#pragma once

// Losing the display (the X server going away, or it closing the program's
// connection) is found deep inside the X library, whose handler in GTK ends
// the process on the spot: no exit event, no shutdown of what the program
// started. While a watch is set, `on_loss` runs there first instead. It runs
// on the thread that found the connection gone, with the loop stopped for
// good, and must end the process. On a Wayland display the toolkit offers no
// such hook, and losing it ends the process as before.

#include <functional>

namespace quorvel::gtk {

void watch_display_loss(std::function<void()> on_loss);
// Puts the toolkit's own handler back.
void stop_watching_display_loss();

}  // namespace quorvel::gtk
