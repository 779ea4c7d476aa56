/*
 * Queries the test display through one Xlib connection of its own, opened in the constructor and
 * closed in the destructor, the way a window manager would. It finds the viewable top-level
 * windows stamped with a process id and reads their name, class, focus and size. It can also send
 * the close request a user makes or cut a window's client off as a dying server would.
 */
#include "x_server.h"

#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace quorvel::testing {

XServer::XServer() {
  // A window may go away between listing it and reading it; Xlib's default
  // handler would end the test binary on that BadWindow.
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  // Tries up to 50 times, 100 ms apart, so about five seconds, and then gives up with display_
  // left null.
  for (int attempt = 0; attempt < 50 && !display_; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

XServer::~XServer() {
  if (display_) XCloseDisplay(display_);
}

std::vector<::Window> XServer::windows_of(pid_t pid) {
  std::vector<::Window> found;
  ::Window root_return, parent;
  ::Window* children = nullptr;
  unsigned count = 0;
  XSync(display_, False);
  // Only the root's direct children are listed, so only top-level windows are checked.
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return found;
  const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // Reads a single 32-bit item of _NET_WM_PID. Xlib returns format-32 data as an array of long,
    // which is why the value is read as unsigned long.
    if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1) {
      if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) found.push_back(children[i]);
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

std::string XServer::title(::Window window) {
  char* name = nullptr;
  std::string text;
  if (XFetchName(display_, window, &name) && name) text = name;
  if (name) XFree(name);
  return text;
}

std::string XServer::window_class(::Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display_, window, &hint)) return {};
  std::string text = hint.res_class ? hint.res_class : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  return text;
}

void XServer::close(::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // As in the ICCCM WM_PROTOCOLS message, data.l[0] names the WM_DELETE_WINDOW protocol and
  // data.l[1] carries its timestamp.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the event goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

void XServer::kill_client(::Window window) {
  XKillClient(display_, window);
  // Waits until the server has handled the kill before returning.
  XSync(display_, False);
}

::Window XServer::focus() {
  ::Window window = 0;
  int revert = 0;
  XSync(display_, False);
  XGetInputFocus(display_, &window, &revert);
  return window;
}

void XServer::focus_nothing() {
  // PointerRoot leaves no client window holding the focus. The sync lets a following focus() call
  // see the change.
  XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

void XServer::geometry(::Window window, unsigned& width, unsigned& height) {
  ::Window root;
  int x, y;
  unsigned border, depth;
  // The status is not checked, so if the call fails, width and height keep the values the caller
  // passed in.
  XGetGeometry(display_, window, &root, &x, &y, &width, &height, &border, &depth);
}

}  // namespace quorvel::testing
