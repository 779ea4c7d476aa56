#include "main/commands/note_queue.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "feedback/feedback_messages.h"
#include "feedback/note_store.h"

namespace quorvel {

std::shared_ptr<NoteQueue> note_queue(App& app) {
  // Two threads asking at once must not each make one.
  static std::mutex making;
  std::lock_guard lock(making);
  auto queue = app.state<NoteQueue>();
  if (!queue) {
    queue = std::make_shared<NoteQueue>();
    app.manage(queue);
  }
  return queue;
}

void tidy_notes_at_start(App& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir || data_dir->empty()) return;
  // The folder may hold thousands of notes: looked through in the line, off
  // the UI thread, and before any call can list it.
  note_queue(app)->line.submit({[dir = *data_dir / std::string(kNoteDirName)] {
                                  for (const auto& line : finish_interrupted_note_writes(dir)) {
                                    std::fprintf(stderr, "Quorvel: %s\n", line.c_str());
                                  }
                                },
                                nullptr});
}

void stop_note_calls(App& app) { note_queue(app)->line.stop(std::string(kNotesClosing)); }

void note_failed_at_end(App& app, const std::string& why) {
  auto queue = note_queue(app);
  std::lock_guard lock(queue->failures_mutex);
  if (queue->failed_at_end++ == 0) queue->first_failure_at_end = why;
}

namespace {

void report_failures_at_end(NoteQueue& queue) {
  std::lock_guard lock(queue.failures_mutex);
  if (queue.failed_at_end == 0) return;
  std::fprintf(stderr, "Quorvel: %zu note saves or status changes failed as the program ended; the first: %s\n",
               queue.failed_at_end, queue.first_failure_at_end.c_str());
}

}  // namespace

bool finish_note_calls(App& app, std::chrono::milliseconds stall) {
  auto queue = note_queue(app);
  queue->line.stop(std::string(kNotesClosing));
  const bool finished = queue->line.wait_empty(stall);
  report_failures_at_end(*queue);
  if (finished) return true;
  std::fprintf(stderr, "Quorvel: the note folder stopped answering; %zu note calls were left unwritten\n",
               queue->line.waiting() + 1);
  return false;
}

}  // namespace quorvel
