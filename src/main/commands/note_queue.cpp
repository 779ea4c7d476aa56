#include "main/commands/note_queue.h"

#include <cstdio>
#include <string>

#include "feedback/feedback_messages.h"
#include "feedback/note_store.h"
#include "main/dispatch_command.h"

namespace quorvel {

void tidy_notes_at_start(App& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir || data_dir->empty()) return;
  // The folder may hold thousands of notes: looked through in the line, off
  // the UI thread, and before any call can list it.
  arrival_line(app)->submit(
      {[dir = *data_dir / std::string(kNoteDirName)] { finish_interrupted_note_writes(dir); }, nullptr});
}

void stop_note_calls(App& app) { arrival_line(app)->stop(std::string(kNotesClosing)); }

bool finish_note_calls(App& app, std::chrono::milliseconds stall) {
  auto line = arrival_line(app);
  line->stop(std::string(kNotesClosing));
  if (line->wait_empty(stall)) return true;
  std::fprintf(stderr, "Quorvel: the note folder stopped answering; %zu note calls were left unwritten\n",
               line->waiting() + 1);
  return false;
}

}  // namespace quorvel
