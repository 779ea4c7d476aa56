#pragma once

// How often a view's page may send an address to the system browser on its
// own: a page that keeps leaving for outside addresses must not keep opening
// the user's browser. What the user started with a click always goes.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace quorvel::gtk {

class HandOffLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kSpacing = std::chrono::seconds(5);

  // Whether a hand-off at `now` may go: always when the user started it,
  // otherwise only when no other the page started went in the `kSpacing`
  // before.
  bool admit(bool by_user, Clock::time_point now) {
    if (by_user) return true;
    if (last_by_page_ && now - *last_by_page_ < kSpacing) return false;
    last_by_page_ = now;
    return true;
  }

 private:
  std::optional<Clock::time_point> last_by_page_;
};

// Whether the navigations the view decided lately were started by the user,
// looked up by address when their hand-off comes, which may be some time and
// a few decisions later (the response or the failure of the load).
class NavigationStarts {
 public:
  void decided(std::string url, bool by_user) {
    if (starts_.size() == kKept) starts_.pop_front();
    starts_.emplace_back(std::move(url), by_user);
  }
  // The latest decision for `url`; one never decided was not the user's.
  bool by_user(const std::string& url) const {
    for (auto it = starts_.rbegin(); it != starts_.rend(); ++it) {
      if (it->first == url) return it->second;
    }
    return false;
  }

 private:
  static constexpr std::size_t kKept = 32;
  std::deque<std::pair<std::string, bool>> starts_;
};

}  // namespace quorvel::gtk
