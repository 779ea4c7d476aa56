/*
 * Plays the source side of an XDND drag from a second Xlib connection on a worker thread. It owns
 * a hidden 1x1 window and the XdndSelection, and sends Enter and then repeated Position messages
 * to the target. After enough accepting Status replies it sends Drop. It hands the URI to the
 * target's selection request as text/uri-list, and stops when XdndFinished arrives or ten seconds
 * have passed. Because drop_uri runs the exchange through std::async, the caller can keep turning
 * its own UI loop so the target can answer.
 */
#include "xdnd_drop.h"

#include <poll.h>

#include <chrono>
#include <cstring>
#include <thread>

// Last among includes: Xlib's macros clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace quorvel::gtk::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Atoms {
  Atom aware, enter, position, status, drop, finished, selection, action_copy, uri_list;
  explicit Atoms(Display* display)
      : aware(XInternAtom(display, "XdndAware", False)),
        enter(XInternAtom(display, "XdndEnter", False)),
        position(XInternAtom(display, "XdndPosition", False)),
        status(XInternAtom(display, "XdndStatus", False)),
        drop(XInternAtom(display, "XdndDrop", False)),
        finished(XInternAtom(display, "XdndFinished", False)),
        selection(XInternAtom(display, "XdndSelection", False)),
        action_copy(XInternAtom(display, "XdndActionCopy", False)),
        uri_list(XInternAtom(display, "text/uri-list", False)) {}
};

// Every XDND message is a format-32 ClientMessage of five longs. It is sent with no event mask, so
// it reaches the client that created the target window, and it is flushed at once.
void send_message(Display* display, ::Window target, Atom type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// The next event, or false once `deadline` has passed.
bool next_event(Display* display, XEvent& event, Clock::time_point deadline) {
  while (!XPending(display)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // XPending has found nothing queued, so this waits on the connection's socket for at most 50
    // ms before checking the deadline again. For example, with 120 ms left the waits are 50, 50
    // and then 20 ms.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<long>(left, 50)));
  }
  XNextEvent(display, &event);
  return true;
}

bool run_drop(::Window target, int x, int y, const std::string& uri) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atoms atoms(display);
  const ::Window root = DefaultRootWindow(display);
  const ::Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  // Owning XdndSelection is what makes the target's SelectionRequest for the dragged data arrive
  // on this connection.
  XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
  int root_x = 0, root_y = 0;
  ::Window child = 0;
  // Position messages carry root coordinates, so the target-relative point is translated once,
  // before the drag starts.
  XTranslateCoordinates(display, target, root, x, y, &root_x, &root_y, &child);
  const long version = 5;
  // The top byte of data.l[1] carries the protocol version (5 << 24). Bit 0 is left clear, meaning
  // no more than three types are offered, and l[2] lists only text/uri-list.
  send_message(display, target, atoms.enter,
               {static_cast<long>(source), version << 24, static_cast<long>(atoms.uri_list), 0, 0});

  // One deadline covers the whole exchange, not each event separately.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  const auto position = [&] {
    // Packs x into the high 16 bits and y into the low 16 bits, and asks for the copy action. For
    // example, (300, 40) becomes 300 << 16 | 40 = 19660840.
    send_message(display, target, atoms.position,
                 {static_cast<long>(source), 0, (static_cast<long>(root_x) << 16) | root_y, CurrentTime,
                  static_cast<long>(atoms.action_copy)});
  };
  position();
  // A hand moves on over the target for a while before it lets go: the target
  // reads the dragged data and asks its page meanwhile, and may answer before
  // it knows.
  constexpr int kMovesBeforeDrop = 10;
  int accepted_moves = 0;
  bool accepted = false, dropped = false, finished = false;
  XEvent event;
  while (!finished && next_event(display, event, deadline)) {
    // Status replies are acted on only before the drop; after it, the loop waits only for
    // Finished.
    if (event.type == ClientMessage && event.xclient.message_type == atoms.status && !dropped) {
      accepted = event.xclient.data.l[1] & 1;
      // Each Status answers the previous Position, so Drop goes out on the tenth accepting Status.
      // A refusal does not reset accepted_moves; it only sends another Position after 30 ms.
      if (accepted && ++accepted_moves >= kMovesBeforeDrop) {
        send_message(display, target, atoms.drop, {static_cast<long>(source), 0, CurrentTime, 0, 0});
        dropped = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        position();
      }
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
      finished = true;
    } else if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = display;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = None;
      if (request.target == atoms.uri_list) {
        // Each line of a text/uri-list ends in CRLF.
        const std::string data = uri + "\r\n";
        XChangeProperty(display, request.requestor, request.property, atoms.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        reply.xselection.property = request.property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &reply);
      XFlush(display);
    }
  }
  // This cleanup runs however the loop ends, including on timeout.
  XDestroyWindow(display, source);
  XCloseDisplay(display);
  // Success needs both an accepting last Status and a Finished message, so a timeout returns
  // false.
  return accepted && finished;
}

}  // namespace

unsigned long x_window_of(GtkWindow* window) {
  // Works only with GDK's X11 backend, since the XID is read from an X11 surface.
  return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
}

std::future<bool> drop_uri(unsigned long target, int x, int y, std::string uri) {
  // The uri is moved into the worker, so the caller's string may go away. A std::async future
  // blocks in its destructor, so discarding it still waits up to the ten-second deadline.
  return std::async(std::launch::async, [target, x, y, uri = std::move(uri)] { return run_drop(target, x, y, uri); });
}

}  // namespace quorvel::gtk::testing
