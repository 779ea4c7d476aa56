#pragma once

// A click of the pointer through the X server, as a person's reaches the
// window: the engine tells it from a script's by where it came from, which a
// script run in the page (itself taken for a gesture) cannot stand in for.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvel::gtk::testing {

// Clicks at (`x`, `y`) in this process's top window; false when xdotool
// could not.
inline bool real_click(int x, int y) {
  const std::string command = "w=$(xdotool search --onlyvisible --pid " + std::to_string(getpid()) +
                              " | tail -1) && [ -n \"$w\" ] && xdotool mousemove --window \"$w\" " +
                              std::to_string(x) + " " + std::to_string(y) + " click 1";
  return std::system(command.c_str()) == 0;
}

}  // namespace quorvel::gtk::testing
