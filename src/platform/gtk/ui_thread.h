#pragma once

// Window and web-view operations run only on the UI thread (the GTK main
// loop). Calls from other threads are queued there and waited for; calls made
// on the UI thread run at once.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/result.h"

namespace quorvel::gtk {

// The thread that calls this becomes the UI thread, and queued calls are accepted.
void begin_ui_loop();
// Refuses further queued calls, then runs the ones already queued.
void end_ui_loop();
bool on_ui_thread();

namespace detail {
// Queues `job` on the UI thread; false when the loop no longer runs.
bool queue_on_ui(std::function<void()> job);
// Queues `job` behind what the UI thread is doing now, also when called there;
// false (and `job` dropped by the caller's thread) when the loop no longer runs.
bool defer_on_ui(std::function<void()> job);
// Runs one iteration of the UI loop (from the UI thread, while waiting).
void iterate_ui_loop();
inline constexpr const char* kNotRunning = "The application is not running";
}  // namespace detail

// Runs an operation that completes through a callback (an asynchronous GIO
// call) and waits for it. On the UI thread the loop keeps turning meanwhile.
template <class T>
Result<T> run_on_ui_async(std::function<void(std::function<void(Result<T>)>)> start) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<T>> value;
  };
  auto outcome = std::make_shared<Outcome>();
  auto done = [outcome](Result<T> value) {
    std::lock_guard lock(outcome->mutex);
    if (!outcome->value) outcome->value.emplace(std::move(value));
    outcome->ready.notify_all();
  };
  auto begin = [start = std::move(start), done]() {
    try {
      start(done);
    } catch (const std::exception& error) {
      done(fail(error.what()));
    } catch (...) {
      done(fail("unknown fault in a window operation"));
    }
  };
  if (on_ui_thread()) {
    begin();
    for (;;) {
      {
        std::lock_guard lock(outcome->mutex);
        if (outcome->value) return std::move(*outcome->value);
      }
      detail::iterate_ui_loop();
    }
  }
  if (!detail::queue_on_ui(begin)) return fail(detail::kNotRunning);
  std::unique_lock lock(outcome->mutex);
  outcome->ready.wait(lock, [&] { return outcome->value.has_value(); });
  return std::move(*outcome->value);
}

// Runs a synchronous operation on the UI thread and returns its result.
template <class T>
Result<T> run_on_ui(std::function<Result<T>()> operation) {
  auto guarded = [&operation]() -> Result<T> {
    try {
      return operation();
    } catch (const std::exception& error) {
      return fail(error.what());
    } catch (...) {
      return fail("unknown fault in a window operation");
    }
  };
  if (on_ui_thread()) return guarded();
  return run_on_ui_async<T>([&guarded](std::function<void(Result<T>)> done) { done(guarded()); });
}

}  // namespace quorvel::gtk
