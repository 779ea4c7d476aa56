#include "feedback/note_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "feedback/feedback_messages.h"
#include "feedback/note_file.h"
#include "feedback/note_rules.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace quorvel {
namespace {

// A name's extension is what follows its last dot, when something stands
// before that dot: ".json" has none, "a.json" and "..json" have "json".
bool has_json_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

// The newest notes met so far, at most kListedNotesLimit of them. Listed in
// the end newest first, equal times in listing order: what a stable sort of
// every note by time would give, without holding more than is kept.
class NewestNotes {
 public:
  void offer(SavedNote note) {
    Kept kept{std::move(note), next_position_++};
    if (heap_.size() < kListedNotesLimit) {
      heap_.push_back(std::move(kept));
      std::ranges::push_heap(heap_, first_dropped);
      return;
    }
    // A later note of the same time as the one that would go lists after it,
    // so it does not take its place.
    if (kept.note.created_at <= heap_.front().note.created_at) return;
    std::ranges::pop_heap(heap_, first_dropped);
    heap_.back() = std::move(kept);
    std::ranges::push_heap(heap_, first_dropped);
  }

  std::vector<SavedNote> take() {
    std::ranges::sort(heap_, [](const Kept& a, const Kept& b) { return listed_before(a, b); });
    std::vector<SavedNote> notes;
    notes.reserve(heap_.size());
    for (Kept& kept : heap_) notes.push_back(std::move(kept.note));
    heap_.clear();
    return notes;
  }

 private:
  struct Kept {
    SavedNote note;
    size_t position;  // in the listing
  };
  static bool listed_before(const Kept& a, const Kept& b) {
    if (a.note.created_at != b.note.created_at) return a.note.created_at > b.note.created_at;
    return a.position < b.position;
  }
  // Heap order with the note that would be dropped first on top.
  static bool first_dropped(const Kept& a, const Kept& b) { return listed_before(a, b); }

  std::vector<Kept> heap_;
  size_t next_position_ = 0;
};

}  // namespace

Result<std::vector<SavedNote>> list_saved_notes(const std::filesystem::path& dir,
                                                const std::function<bool()>& abandoned) {
  if (auto created = create_note_dir(dir); !created) return fail(created.error());
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return fail(os_error_text(error));
  // Every file is read and must parse, one at a time; only the notes that
  // will be listed stay in memory.
  NewestNotes newest;
  QuickNoteReader quick;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (!has_json_extension(entries->path().filename().native())) continue;
    if (abandoned && abandoned()) return fail(std::string(kNotesClosing));
    auto note = read_note_file(entries->path(), quick);
    if (!note) return fail(note.error());
    newest.offer(std::move(*note));
  }
  if (error) return fail(os_error_text(error));
  return newest.take();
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

namespace {

bool has_tmp_extension(const std::string& name) { return name.size() > 4 && name.ends_with(".tmp"); }

// A leftover that is a whole note file of its own id: only its rename was missing.
std::optional<SavedNote> whole_note_in(const std::filesystem::path& temporary) {
  const std::string id = temporary.stem().native();
  if (!is_note_id(id)) return std::nullopt;
  auto saved = read_note_file(temporary, kLargestNoteFileBytes);
  if (!saved || saved->note.id != id) return std::nullopt;
  return std::move(*saved);
}

}  // namespace

std::vector<std::string> finish_interrupted_note_writes(const std::filesystem::path& dir) {
  std::vector<std::string> untidied;
  const auto say = [&](const std::filesystem::path& path, std::string_view what) {
    untidied.push_back(path_text_one_line(path) + ": " + std::string(what));
  };
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const auto& temporary = entries->path();
    if (!has_tmp_extension(temporary.filename().native())) continue;
    struct stat info {};
    if (::lstat(temporary.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // Nothing the program writes makes a directory there; what it holds is
      // someone's, and a note of that id cannot be saved while it stands.
      say(temporary, "a directory where a note's temporary file goes; left as it is");
      continue;
    }
    if (auto saved = S_ISREG(info.st_mode) ? whole_note_in(temporary) : std::nullopt) {
      // Written again, flushed as every note is: the leftover may never have
      // reached the disk whole. The write replaces the leftover itself.
      if (auto written = write_note_file(note_file_path(dir, saved->note.id), *saved); !written) {
        say(temporary, "a note interrupted at the last end could not be completed: " + written.error());
      }
      continue;
    }
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) say(temporary, os_error_text(errno));
  }
  return untidied;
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
