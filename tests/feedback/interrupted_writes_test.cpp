#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "feedback/feedback_messages.h"
#include "feedback/note_json.h"
#include "feedback/note_store.h"
#include "note_samples.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

std::string pretty(const SavedNote& saved) { return saved_note_to_pretty_json(saved).value(); }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// What a program that ended in the middle of a note's write may leave, and
// what the next start makes of it.
TEST(InterruptedNoteWrites, WholeTemporariesBecomeNotesAndTheRestGoes) {
  const std::string id = kNoteId;
  const SavedNote open{sample_note(), 1700000000000, "open"};
  SavedNote resolved = open;
  resolved.status = "resolved";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    std::vector<std::string> left;
    std::string note;  // what <id>.json then holds; empty: none
  } cases[] = {
      {"a whole new note whose rename was missing", [&](const fs::path& dir) { write_file(dir / (id + ".tmp"), pretty(open)); },
       {id + ".json"}, pretty(open)},
      {"a whole status change over its note",
       [&](const fs::path& dir) {
         write_file(dir / (id + ".json"), pretty(open));
         write_file(dir / (id + ".tmp"), pretty(resolved));
       },
       {id + ".json"}, pretty(resolved)},
      {"a torn note", [&](const fs::path& dir) { write_file(dir / (id + ".tmp"), pretty(open).substr(0, 80)); }, {}, ""},
      {"an empty file", [&](const fs::path& dir) { write_file(dir / (id + ".tmp"), ""); }, {}, ""},
      {"a note of another id",
       [&](const fs::path& dir) {
         SavedNote other = open;
         other.note.id = numbered_id(7);
         write_file(dir / (id + ".tmp"), pretty(other));
       },
       {}, ""},
      {"a link to a note elsewhere",
       [&](const fs::path& dir) {
         write_file(dir.parent_path() / "outside", pretty(open));
         fs::create_symlink(dir.parent_path() / "outside", dir / (id + ".tmp"));
       },
       {}, ""},
      {"files that are not a note's temporary",
       [&](const fs::path& dir) {
         write_file(dir / "notes.tmp", "x");
         write_file(dir / (id + ".TMP"), pretty(open));
       },
       {id + ".TMP", "notes.tmp"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const auto dir = scratch.notes();
    fs::create_directories(dir);
    c.plant(dir);
    finish_interrupted_note_writes(dir);
    EXPECT_EQ(names_in(dir), c.left);
    if (!c.note.empty()) {
      EXPECT_EQ(read_file(dir / (id + ".json")), c.note);
    }
  }
  // No folder yet: nothing to do.
  ScratchDir scratch;
  finish_interrupted_note_writes(scratch.notes());
  EXPECT_FALSE(fs::exists(scratch.notes()));
}

// A list asked to stop ends before the next file with the closing text.
TEST(InterruptedNoteWrites, AnAbandonedListStopsBeforeTheNextFile) {
  ScratchDir scratch;
  for (unsigned i = 0; i < 3; ++i) ASSERT_TRUE(save_feedback_note(scratch.notes(), sample_note(numbered_id(i))));
  int asked = 0;
  const auto listed = list_saved_notes(scratch.notes(), [&] { return ++asked == 2; });
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), kNotesClosing);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(list_saved_notes(scratch.notes(), [] { return false; })->size(), 3u);
}

}  // namespace
}  // namespace quorvel::testing
