/*
 * Saves a feedback note at most once per id. The note is checked and its folder created first.
 * When a file for that id already exists, it is read back, returned if it holds an equal note and
 * refused otherwise. A new note gets the current time in milliseconds and the status "open", and
 * is written before it is returned.
 */
#include <sys/stat.h>

#include <chrono>

#include "feedback/feedback_messages.h"
#include "feedback/note_file.h"
#include "feedback/note_rules.h"
#include "feedback/note_store.h"

namespace quorvel {
namespace {

Result<uint64_t> now_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock before the epoch would give a negative count that cannot become the unsigned time, so
  // it fails instead.
  if (since_epoch.count() < 0) return fail("system clock is set before the Unix epoch");
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}  // namespace

Result<SavedNote> save_feedback_note(const std::filesystem::path& dir, Note note) {
  if (auto checked = check_note(note); !checked) return fail(checked.error());
  if (auto created = create_note_dir(dir); !created) return fail(created.error());
  const auto path = note_file_path(dir, note.id);

  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    auto stored = read_note_file(path);
    if (!stored) return fail(stored.error());
    // Saving an equal note again returns the stored copy, with its first creation time and status,
    // so a repeated save never rewrites the file.
    if (stored->note != note) return fail(std::string(kNoteIdTaken));
    return stored;
  }

  auto created_at = now_millis();
  if (!created_at) return fail(created_at.error());
  SavedNote saved{std::move(note), *created_at, "open"};
  if (auto written = write_note_file(path, saved); !written) return fail(written.error());
  return saved;
}

}  // namespace quorvel
