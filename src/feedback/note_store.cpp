#include "feedback/note_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "feedback/feedback_messages.h"
#include "feedback/note_file.h"
#include "feedback/note_rules.h"
#include "platform/os_error.h"

namespace quorvel {
namespace {

// A name's extension is what follows its last dot, when something stands
// before that dot: ".json" has none, "a.json" and "..json" have "json".
bool has_json_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

// Newest first; stable, so equal times keep the listing order.
void keep_newest(std::vector<SavedNote>& notes) {
  std::ranges::stable_sort(notes, [](const SavedNote& a, const SavedNote& b) { return a.created_at > b.created_at; });
  if (notes.size() > kListedNotesLimit) notes.resize(kListedNotesLimit);
}

}  // namespace

Result<std::vector<SavedNote>> list_saved_notes(const std::filesystem::path& dir) {
  if (auto created = create_note_dir(dir); !created) return fail(created.error());
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return fail(os_error_text(error));
  std::vector<SavedNote> notes;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (!has_json_extension(entries->path().filename().native())) continue;
    auto note = read_note_file(entries->path());
    if (!note) return fail(note.error());
    notes.push_back(std::move(*note));
    // Every file is read, but only the newest ever need to stay in memory:
    // trimming now and then gives the same result as trimming once at the end.
    if (notes.size() >= 2 * kListedNotesLimit) keep_newest(notes);
  }
  if (error) return fail(os_error_text(error));
  keep_newest(notes);
  return notes;
}

namespace {

Result<uint64_t> now_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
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
    if (stored->note != note) return fail(std::string(kNoteIdTaken));
    return stored;
  }

  auto created_at = now_millis();
  if (!created_at) return fail(created_at.error());
  SavedNote saved{std::move(note), *created_at, "open"};
  if (auto written = write_note_file(path, saved); !written) return fail(written.error());
  return saved;
}

Result<SavedNote> change_note_status(const std::filesystem::path& dir, const std::string& id,
                                     const std::string& status) {
  const auto path = note_file_path(dir, id);
  auto saved = read_note_file(path);
  if (!saved) return fail(saved.error());
  saved->status = status;
  if (auto written = write_note_file(path, *saved); !written) return fail(written.error());
  return saved;
}

}  // namespace quorvel
