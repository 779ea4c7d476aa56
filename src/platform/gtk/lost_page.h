#pragma once

// A view whose web process ended without being asked to shows its page again,
// as a browser does. A page that brings its new process down as well soon
// after would reload in a loop; it gets a plain message with a way to try
// again instead.

#include <chrono>
#include <optional>
#include <string>

namespace quorvel::gtk {

class ProcessLosses {
 public:
  using Clock = std::chrono::steady_clock;
  // Closer together than this, the second loss is the page's own doing.
  static constexpr std::chrono::seconds kTooSoon{30};

  // Counts a loss at `now`; whether it came less than `too_soon` after the
  // one before.
  bool again(Clock::time_point now, Clock::duration too_soon = kTooSoon);

 private:
  std::optional<Clock::time_point> last_;
};

// The message shown in place of the page at `address`: what happened, and a
// link that loads the address again. Both fit in the strip at the top of the
// window, so that they stay in sight in a view that other views lie over.
std::string lost_page_html(const std::string& address);

}  // namespace quorvel::gtk
