/*
 * Tests what a save of the sample note does with whatever already stands at its ".json" and ".tmp"
 * paths, what a repeated save does to the stored file, and how a status change behaves when the
 * directory cannot be flushed. Each case works in a fresh ScratchDir: it plants files, links or
 * directories, makes the call, then checks both the returned note and what is left on disk. A
 * plant can lead to a new note, to an exact error text, or to the stored note coming back
 * unchanged.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "feedback/feedback_messages.h"
#include "feedback/note_json.h"
#include "feedback/note_store.h"
#include "note_samples.h"
#include "support/unprivileged.h"

namespace quorvel::testing {
namespace {

std::filesystem::path json_path(const std::filesystem::path& dir) { return dir / (std::string(kNoteId) + ".json"); }
// This is the temporary file a write goes through before it takes the ".json" name. A successful
// save must leave nothing here.
std::filesystem::path tmp_path(const std::filesystem::path& dir) { return dir / (std::string(kNoteId) + ".tmp"); }

// value() throws if the note cannot be written as JSON, which fails the test.
std::string pretty(const SavedNote& saved) { return saved_note_to_pretty_json(saved).value(); }

// What stands at `<id>.json` (and `<id>.tmp`) before a save of sample_note().
TEST(SaveOverExistingPaths, EachStateGetsItsAnswer) {
  // Each case plants one state and gives the exact error expected, or leaves it empty when the
  // save must succeed.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> plant;
    std::string error;  // empty: stored as a new note
  } cases[] = {
      {"nothing", [](const auto&) {}, ""},
      {"a dangling symbolic link",
       [](const auto& dir) { std::filesystem::create_symlink(dir / "gone.json", json_path(dir)); }, ""},
      {"a symbolic link loop", [](const auto& dir) { std::filesystem::create_symlink(json_path(dir), json_path(dir)); },
       ""},
      {"a stale temporary file longer than the note",
       [](const auto& dir) { write_file(tmp_path(dir), std::string(100'000, 'x')); }, ""},
      {"a directory", [](const auto& dir) { std::filesystem::create_directory(json_path(dir)); },
       "Is a directory (os error 21)"},
      {"a directory as the temporary file", [](const auto& dir) { std::filesystem::create_directory(tmp_path(dir)); },
       "Is a directory (os error 21)"},
      {"a stored note whose id differs from its file name",
       [](const auto& dir) {
         // The file holds a well-formed note stored under the sample's name but with another id.
         // The save refuses it rather than overwriting it.
         SavedNote other{sample_note(), 5, "open"};
         other.note.id = numbered_id(7);
         write_file(json_path(dir), pretty(other));
       },
       std::string(kNoteIdTaken)},
      {"a stored note with no attachments",
       [](const auto& dir) {
         SavedNote stored{sample_note(), 5, "open"};
         // A stored note without attachments does not count as a copy of this note, so the save is
         // refused here as well.
         stored.note.attachments.clear();
         write_file(json_path(dir), pretty(stored));
       },
       std::string(kNoteIdTaken)},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    const auto dir = scratch.notes();
    std::filesystem::create_directories(dir);
    c.plant(dir);
    // The stale temporary case writes 100,000 bytes to show that a shorter note leaves none of the
    // old bytes behind.
    const auto saved = save_feedback_note(dir, sample_note());
    if (!c.error.empty()) {
      ASSERT_FALSE(saved.has_value()) << c.what;
      EXPECT_EQ(saved.error(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(saved.has_value()) << c.what << ": " << saved.error();
    EXPECT_EQ(saved->note, sample_note()) << c.what;
    EXPECT_EQ(saved->status, "open") << c.what;
    // symlink_status does not follow links, so a dangling or looping link left at the path would
    // fail this check.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(json_path(dir)))) << c.what;
    EXPECT_EQ(read_file(json_path(dir)), pretty(*saved)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp_path(dir)))) << c.what;
  }
}

TEST(SaveOverExistingPaths, RepeatedSaveWritesNothing) {
  ScratchDir scratch;
  const auto dir = scratch.notes();
  std::filesystem::create_directories(dir);
  // The stored note has its own time and the "resolved" status, so a repeated save that returned a
  // fresh "open" note would show.
  SavedNote stored{sample_note(), 1'700'000'000'123, "resolved"};
  std::string text = pretty(stored);
  // Inserting at index 1 puts the extra member just after the opening brace. It survives only if
  // the file is never rewritten.
  text.insert(1, "\n  \"reporter\": \"kept while nothing rewrites the file\",");
  write_file(json_path(dir), text);
  struct stat before {};
  ASSERT_EQ(::stat(json_path(dir).c_str(), &before), 0);

  const auto saved = save_feedback_note(dir, sample_note());
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // The result is the stored note with its time and status, not the note that was passed in.
  EXPECT_EQ(*saved, stored);
  EXPECT_EQ(read_file(json_path(dir)), text);
  struct stat after {};
  ASSERT_EQ(::stat(json_path(dir).c_str(), &after), 0);
  // An unchanged inode shows the file was neither rewritten nor replaced by a rename.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(std::filesystem::exists(tmp_path(dir)));
}

// A note directory that may be written and searched but not listed: the
// rename goes through, only the flush of the directory cannot be had. The note
// has changed by then, so the operation must not be reported as failed.
TEST(NoteFileReplacement, UnflushableDirectoryStillReportsTheDoneChange) {
  UnprivilegedScratch scratch;
  const auto dir = scratch.path() / "feedback";
  ASSERT_TRUE(save_feedback_note(dir, sample_note()).has_value());
  const int verdict = run_unprivileged(scratch.path(), [&] {
    // Mode 0300 lets the owner create and reach entries but not list the directory.
    if (::chmod(dir.c_str(), 0300) != 0) return false;
    const auto changed = change_note_status(dir, kNoteId, "resolved");
    if (!changed) {
      std::fprintf(stderr, "status change failed: %s\n", changed.error().c_str());
      return false;
    }
    // A second save of a new id shows that plain creation also reports success in this directory.
    Note second = sample_note(numbered_id(1));
    const auto saved = save_feedback_note(dir, second);
    if (!saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
      return false;
    }
    // Reading by name still works without list permission. The reread status shows that the
    // earlier change really reached the disk.
    const auto reread = read_file(json_path(dir));
    return reread.find("\"status\": \"resolved\"") != std::string::npos;
  });
  ::chmod(dir.c_str(), 0700);
  // A verdict of 77 means privileges could not be dropped here, so the test is skipped rather than
  // failed.
  if (verdict == 77) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(verdict, 0);
}

}  // namespace
}  // namespace quorvel::testing
