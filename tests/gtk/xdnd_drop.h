#pragma once

// Drops a URI onto a window as another X client would: the XDND protocol
// spoken from its own display connection, on a thread of its own, while the
// test turns the UI loop.

#include <gtk/gtk.h>

#include <future>
#include <string>

namespace quorvel::gtk::testing {

// Starts dragging `uri` (as text/uri-list) over the point (x, y) of the X
// window `target` and drops it there. The result tells whether the target took
// the drop: it accepted it and said it was finished.
std::future<bool> drop_uri(unsigned long target, int x, int y, std::string uri);
// The X window of a realized GTK window.
unsigned long x_window_of(GtkWindow* window);

}  // namespace quorvel::gtk::testing
