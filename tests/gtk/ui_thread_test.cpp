#include "platform/gtk/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::gtk {
namespace {

// A job queued from another thread runs on the UI thread, in the order queued,
// also while the UI thread does not hold the main context (before its loop has
// taken it, after the loop has let it go): it never runs on the queuing thread,
// where a page's reply or a widget would be touched off the UI thread.
TEST(UiThread, JobsFromOtherThreadsRunOnlyOnTheUiThreadInOrder) {
  begin_ui_loop();
  const auto ui = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::pair<int, std::thread::id>> ran;
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(detail::queue_on_ui([&, i] {
        std::lock_guard lock(mutex);
        ran.emplace_back(i, std::this_thread::get_id());
      }));
    }
  });
  other.join();
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ran.empty());
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran, (std::vector<std::pair<int, std::thread::id>>{{0, ui}, {1, ui}, {2, ui}}));
  end_ui_loop();
  EXPECT_FALSE(detail::queue_on_ui([] {}));
}

}  // namespace
}  // namespace quorvel::gtk
