#include "platform/gtk/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace quorvel::gtk {
namespace {

std::mutex loop_mutex;
bool loop_running = false;
std::atomic<std::thread::id> ui_thread_id{};

gboolean run_job(gpointer data) {
  auto* job = static_cast<std::function<void()>*>(data);
  try {
    (*job)();
  } catch (...) {
    // The job reports its own failures; nothing may unwind into GLib.
  }
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void begin_ui_loop() {
  std::lock_guard lock(loop_mutex);
  ui_thread_id = std::this_thread::get_id();
  loop_running = true;
}

void end_ui_loop() {
  {
    std::lock_guard lock(loop_mutex);
    loop_running = false;
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

namespace detail {

bool queue_on_ui(std::function<void()> job) {
  std::unique_lock lock(loop_mutex);
  if (!loop_running) return false;
  if (on_ui_thread()) {
    lock.unlock();
    try {
      job();
    } catch (...) {
      // As on the loop: the job reports its own failures.
    }
    return true;
  }
  // Always through the loop, never run here: GLib would run it on this very
  // thread whenever the UI thread does not hold the main context at that
  // moment (before the loop has taken it, after it has let go), and replies
  // and widgets must only ever be touched on the UI thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_job, new std::function<void()>(std::move(job)), free_job);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

bool defer_on_ui(std::function<void()> job) {
  std::lock_guard lock(loop_mutex);
  if (!loop_running) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), free_job);
  return true;
}

void iterate_ui_loop() { g_main_context_iteration(nullptr, TRUE); }

}  // namespace detail
}  // namespace quorvel::gtk
