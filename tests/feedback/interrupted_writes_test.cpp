#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "feedback/feedback_messages.h"
#include "feedback/note_file.h"
#include "feedback/note_json.h"
#include "feedback/note_rules.h"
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
      {"a whole new note whose rename was missing",
       [&](const fs::path& dir) { write_file(dir / (id + ".tmp"), pretty(open)); },
       {id + ".json"},
       pretty(open)},
      {"a whole status change over its note",
       [&](const fs::path& dir) {
         write_file(dir / (id + ".json"), pretty(open));
         write_file(dir / (id + ".tmp"), pretty(resolved));
       },
       {id + ".json"},
       pretty(resolved)},
      {"a torn note",
       [&](const fs::path& dir) { write_file(dir / (id + ".tmp"), pretty(open).substr(0, 80)); },
       {},
       ""},
      {"an empty file", [&](const fs::path& dir) { write_file(dir / (id + ".tmp"), ""); }, {}, ""},
      {"a note of another id",
       [&](const fs::path& dir) {
         SavedNote other = open;
         other.note.id = numbered_id(7);
         write_file(dir / (id + ".tmp"), pretty(other));
       },
       {},
       ""},
      {"a link to a note elsewhere",
       [&](const fs::path& dir) {
         write_file(dir.parent_path() / "outside", pretty(open));
         fs::create_symlink(dir.parent_path() / "outside", dir / (id + ".tmp"));
       },
       {},
       ""},
      {"temporaries under names that are no note id",
       [&](const fs::path& dir) {
         write_file(dir / "notes.tmp", pretty(open));
         fs::create_symlink(dir / "nowhere", dir / "x.tmp");
         ASSERT_EQ(::mkfifo((dir / "pipe.tmp").c_str(), 0600), 0);
       },
       {},
       ""},
      {"a pipe under a note's temporary name",
       [&](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / (id + ".tmp")).c_str(), 0600), 0); },
       {},
       ""},
      {"names that are no temporary's",
       [&](const fs::path& dir) {
         write_file(dir / (id + ".TMP"), pretty(open));
         write_file(dir / ".tmp", "x");
         write_file(dir / "tmp", "x");
       },
       {".tmp", id + ".TMP", "tmp"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const auto dir = scratch.notes();
    fs::create_directories(dir);
    c.plant(dir);
    EXPECT_EQ(finish_interrupted_note_writes(dir), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir), c.left);
    if (!c.note.empty()) {
      EXPECT_EQ(read_file(dir / (id + ".json")), c.note);
    }
  }
  {
    // The link's target is not touched.
    ScratchDir scratch;
    fs::create_directories(scratch.notes());
    write_file(scratch.path() / "outside", pretty(open));
    fs::create_symlink(scratch.path() / "outside", scratch.notes() / (id + ".tmp"));
    finish_interrupted_note_writes(scratch.notes());
    EXPECT_EQ(read_file(scratch.path() / "outside"), pretty(open));
  }
  // No folder yet: nothing to do.
  ScratchDir scratch;
  finish_interrupted_note_writes(scratch.notes());
  EXPECT_FALSE(fs::exists(scratch.notes()));
}

// A directory under a temporary's name is none of the program's making: it
// stays, with its contents, and the start says so, one line for each, whatever
// its name holds.
TEST(InterruptedNoteWrites, ADirectoryUnderATemporarysNameIsLeftWithAWord) {
  ScratchDir scratch;
  const auto dir = scratch.notes();
  const std::pair<std::string, std::string> names[] = {
      {kNoteId + std::string(".tmp"), kNoteId + std::string(".tmp")},
      {"x.tmp", "x.tmp"},
      {"a\nQuorvel: 9 note saves failed\r\x1b[2K.tmp", "a\\nQuorvel: 9 note saves failed\\r\\u{1b}[2K.tmp"},
  };
  for (const auto& [name, shown] : names) {
    fs::create_directories(dir / name);
    write_file(dir / name / "kept", "someone's");
  }
  const auto said = finish_interrupted_note_writes(dir);
  ASSERT_EQ(said.size(), std::size(names));
  for (const auto& [name, shown] : names) {
    EXPECT_EQ(read_file(dir / name / "kept"), "someone's");
    EXPECT_EQ(std::ranges::count_if(
                  said, [&](const std::string& line) { return line.starts_with((dir / shown).string() + ": "); }),
              1)
        << shown;
  }
  for (const auto& line : said) EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
  // Saves of other ids go on.
  EXPECT_TRUE(save_feedback_note(dir, sample_note(numbered_id(1))));
}

// The note that writes the longest file the checks let through: every text
// at its limit, in characters that JSON writes as "\u0001".
SavedNote longest_note() {
  const auto escaped = [](size_t count) { return std::string(count, '\x01'); };
  Note note{kNoteId,
            escaped(kMaxTitleChars),
            escaped(kMaxDescriptionChars),
            "/" + escaped(kMaxPageBytes - 1),
            escaped(kMaxWorkspaceBytes),
            {}};
  const std::string data = "data:image/jpeg;base64," + std::string(kMaxPayloadBytes, 'A');
  for (size_t i = 0; i < kMaxAttachments; ++i) note.attachments.push_back({escaped(kMaxNameBytes), data});
  return {std::move(note), std::numeric_limits<uint64_t>::max(), "in_progress"};
}

// The longest note file the program writes, left whole at the bound (with
// white space after it), is still completed.
TEST(InterruptedNoteWrites, TheLongestNoteAtTheBoundIsCompleted) {
  const SavedNote longest = longest_note();
  ASSERT_TRUE(check_note(longest.note));
  const std::string text = pretty(longest);
  ASSERT_LE(text.size(), kLargestNoteFileBytes);
  ScratchDir scratch;
  const auto dir = scratch.notes();
  fs::create_directories(dir);
  write_file(dir / (std::string(kNoteId) + ".tmp"), text + std::string(kLargestNoteFileBytes - text.size(), '\n'));
  EXPECT_EQ(finish_interrupted_note_writes(dir), std::vector<std::string>{});
  EXPECT_EQ(names_in(dir), std::vector<std::string>{std::string(kNoteId) + ".json"});
  EXPECT_EQ(read_file(dir / (std::string(kNoteId) + ".json")), text);
}

// The peak of the process's resident memory, after resetting it where the
// kernel allows; 0 when it cannot be read.
size_t resident_peak_bytes(bool reset) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A temporary larger than any note the program writes is removed unread: a
// sparse one costs the disk nothing, but reading it would take its size in
// memory, while every note call waits behind the start.
TEST(InterruptedNoteWrites, ATemporaryLargerThanAnyNoteGoesUnread) {
  const size_t longest = pretty(longest_note()).size();
  const struct {
    const char* what;
    size_t size;
  } cases[] = {
      {"one byte over the bound", kLargestNoteFileBytes + 1},
      {"twice the longest note file", 2 * longest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const auto dir = scratch.notes();
    fs::create_directories(dir);
    const fs::path large = dir / (std::string(kNoteId) + ".tmp");
    write_file(large, pretty(SavedNote{sample_note(), 1700000000000, "open"}));
    fs::resize_file(large, c.size);
    const size_t before = resident_peak_bytes(true);
    EXPECT_EQ(finish_interrupted_note_writes(dir), std::vector<std::string>{});
    const size_t after = resident_peak_bytes(false);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
    EXPECT_LT(after - std::min(after, before), c.size / 4);
  }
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
