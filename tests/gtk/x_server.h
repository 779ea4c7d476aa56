// The test's X display, as a window manager would see the program's windows.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Last among includes: Xlib defines macros (None, Status, Bool) that clash with other headers.
#include <X11/Xlib.h>

namespace quorvel::testing {

class XServer {
 public:
  // The server resets when its last client leaves, so opening may take a retry.
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  explicit operator bool() const { return display_ != nullptr; }

  // The viewable top-level windows that `pid` has open.
  std::vector<::Window> windows_of(pid_t pid);
  std::string title(::Window window);
  // The class part of the window's WM_CLASS.
  std::string window_class(::Window window);
  // What a window manager sends when the user closes the window.
  void close(::Window window);
  // Closes the connection of the client that made `window`, as a server going away does.
  void kill_client(::Window window);
  // The window that has the keyboard focus; a window manager-less server
  // moves it only when a client asks.
  ::Window focus();
  void focus_nothing();
  void geometry(::Window window, unsigned& width, unsigned& height);

 private:
  ::Display* display_ = nullptr;
};

}  // namespace quorvel::testing
