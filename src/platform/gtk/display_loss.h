#pragma once

// Losing the display (the X server going away, or it closing the program's
// connection) is found deep inside the X library, whose handler in GTK ends
// the process on the spot: no exit event, no shutdown of what the program
// started. While a watch is set, `on_loss` runs there first instead, and the
// process then ends with kDisplayLossStatus.
//
// Where that is: on the thread whose X call found the connection broken. The
// toolkit makes its X calls on the main thread only (the loop's dispatch of X
// events, and callbacks that draw or change a window), so in practice `on_loss`
// runs on the main thread, inside a dispatch that never returns: the loop is
// stopped for good, and nothing queued to run on it runs again. Should another
// thread's X call find the loss as well, that thread waits for the first to
// end the process. An X call made while `on_loss` runs that finds the loss
// again ends the process at once with kDisplayLossStatus (end_process_at_once:
// the children's groups ended and unfinished update files removed), and
// `on_loss` is cut short there.
//
// On a Wayland display the toolkit offers no such hook, and losing it ends the
// process as before.

#include <functional>

namespace quorvel::gtk {

inline constexpr int kDisplayLossStatus = 1;

void watch_display_loss(std::function<void()> on_loss);
// Puts the toolkit's own handler back.
void stop_watching_display_loss();

}  // namespace quorvel::gtk
