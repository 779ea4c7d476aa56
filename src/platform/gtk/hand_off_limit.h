#pragma once

// How often a view's page may send an address to the system browser on its
// own: a page that keeps leaving for outside addresses must not keep opening
// the user's browser. What the user started with a click always goes, once:
// the engine calls all that a click's handler, its timers and the code after
// its awaited fetches do the user's, and only the first hand-off after each
// press of a key or button is.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace quorvel::gtk {

class HandOffLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kSpacing = std::chrono::seconds(5);

  // The user pressed a key or a button on the view.
  void user_acted() { ++acts_; }

  // Whether a hand-off at `now` may go: always when the user started it and
  // no hand-off used their latest press yet, otherwise only when no other the
  // page started went in the `kSpacing` before.
  bool admit(bool by_user, Clock::time_point now) {
    if (by_user && acts_ != act_used_) {
      act_used_ = acts_;
      return true;
    }
    if (last_by_page_ && now - *last_by_page_ < kSpacing) return false;
    last_by_page_ = now;
    return true;
  }

 private:
  std::optional<Clock::time_point> last_by_page_;
  std::uint64_t acts_ = 0;
  std::uint64_t act_used_ = 0;
};

// Whether the navigations the view decided lately were started by the user,
// looked up by address when their hand-off comes, which may be some time and
// a few decisions later (the response or the failure of the load).
class NavigationStarts {
 public:
  // The view is about to load `url` for a new window the user asked for: the
  // engine sees no gesture behind that load, but it and its redirects are the
  // user's.
  void user_load_coming(std::string url) { user_load_ = std::move(url); }
  void decided(std::string url, bool by_user, bool redirect) {
    if (!redirect) {
      in_user_load_ = user_load_ && *user_load_ == url;
      user_load_.reset();
    }
    by_user = by_user || in_user_load_;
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
  std::optional<std::string> user_load_;
  bool in_user_load_ = false;
};

}  // namespace quorvel::gtk
