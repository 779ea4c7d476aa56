#include "main/commands/note_queue.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "feedback/feedback_messages.h"
#include "feedback/note_store.h"
#include "main/dispatch_command.h"

namespace quorvel {

namespace {

// Saves and status changes that failed once the program was ending: their
// answers reach no page, so the end says how many there were.
struct NoteFailuresAtEnd {
  std::mutex mutex;
  size_t count = 0;
  std::string first;
};

std::shared_ptr<NoteFailuresAtEnd> failures_at_end(App& app) { return app.state_made<NoteFailuresAtEnd>(); }

void report_failures_at_end(App& app) {
  auto failures = failures_at_end(app);
  std::lock_guard lock(failures->mutex);
  if (failures->count == 0) return;
  std::fprintf(stderr, "Quorvel: %zu note saves or status changes failed as the program ended; the first: %s\n",
               failures->count, failures->first.c_str());
}

}  // namespace

void tidy_notes_at_start(App& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir || data_dir->empty()) return;
  // The folder may hold thousands of notes: looked through in the line, off
  // the UI thread, and before any call can list it.
  arrival_line(app)->submit({[dir = *data_dir / std::string(kNoteDirName)] {
                               for (const auto& line : finish_interrupted_note_writes(dir)) {
                                 std::fprintf(stderr, "Quorvel: %s\n", line.c_str());
                               }
                             },
                             nullptr});
}

void stop_note_calls(App& app) { arrival_line(app)->stop(std::string(kNotesClosing)); }

void note_failed_at_end(App& app, const std::string& why) {
  auto failures = failures_at_end(app);
  std::lock_guard lock(failures->mutex);
  if (failures->count++ == 0) failures->first = why;
}

bool finish_note_calls(App& app, std::chrono::milliseconds stall) {
  auto line = arrival_line(app);
  line->stop(std::string(kNotesClosing));
  const bool finished = line->wait_empty(stall);
  report_failures_at_end(app);
  if (finished) return true;
  // Only the calls are counted: the tidy-up at start may be what hangs. What
  // a waiting call would do is not known until its arguments are read.
  const size_t left = calls_in_arrival_line(app);
  if (left == 1) {
    std::fprintf(stderr, "Quorvel: the note folder stopped answering; 1 note call was left in line\n");
  } else {
    std::fprintf(stderr, "Quorvel: the note folder stopped answering; %zu note calls were left in line\n", left);
  }
  return false;
}

}  // namespace quorvel
