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
  note_queue(app)->line.submit(
      {[dir = *data_dir / std::string(kNoteDirName)] { finish_interrupted_note_writes(dir); }, nullptr});
}

void stop_note_calls(App& app) { note_queue(app)->line.stop(std::string(kNotesClosing)); }

bool finish_note_calls(App& app, std::chrono::milliseconds stall) {
  auto queue = note_queue(app);
  queue->line.stop(std::string(kNotesClosing));
  if (queue->line.wait_empty(stall)) return true;
  std::fprintf(stderr, "Quorvel: the note folder stopped answering; %zu note calls were left unwritten\n",
               queue->line.waiting() + 1);
  return false;
}

}  // namespace quorvel
