// The note folder may hold entries that the program did not make: links,
// pipes, files from another program. None of them may redirect a write, hang
// an operation or crash the reader.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "feedback/note_json.h"
#include "feedback/note_store.h"
#include "feedback/saved_note_parser.h"
#include "note_samples.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

fs::path json_path(const fs::path& dir, const std::string& id = kNoteId) { return dir / (id + ".json"); }
fs::path tmp_path(const fs::path& dir) { return dir / (std::string(kNoteId) + ".tmp"); }

std::string pretty(const SavedNote& saved) { return saved_note_to_pretty_json(saved).value(); }

using Operation = std::function<Result<SavedNote>(const fs::path&)>;

Result<SavedNote> save(const fs::path& dir) { return save_feedback_note(dir, sample_note()); }
Result<SavedNote> resolve(const fs::path& dir) { return change_note_status(dir, kNoteId, "resolved"); }
Result<SavedNote> list_first(const fs::path& dir) {
  auto notes = list_saved_notes(dir);
  if (!notes) return fail(notes.error());
  if (notes->empty()) return fail("no notes");
  return notes->front();
}

// Runs `operation`; should it hang on `fifo` waiting for a writer, the test
// opens and closes the writing end so that the run can end, and fails.
Result<SavedNote> run_unblocked(const Operation& operation, const fs::path& dir, const fs::path& fifo,
                                const char* what) {
  auto running = std::async(std::launch::async, operation, dir);
  if (running.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << what << ": blocked on the pipe";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  return running.get();
}

// A link planted where the temporary file goes must be neither followed (its
// target overwritten) nor renamed into the note's place.
TEST(NoteFolderEntries, LinkAtTheTemporaryPathIsReplacedNotFollowed) {
  const struct {
    const char* what;
    Operation operation;
    bool stored_first;
    const char* status;
  } cases[] = {{"save", save, false, "open"}, {"status change", resolve, true, "resolved"}};
  for (const auto& c : cases) {
    ScratchDir scratch;
    const auto dir = scratch.notes();
    fs::create_directories(dir);
    if (c.stored_first) {
      ASSERT_TRUE(save(dir).has_value()) << c.what;
    }
    const auto victim = scratch.path() / "victim";
    write_file(victim, "precious");
    fs::create_symlink(victim, tmp_path(dir));

    const auto done = c.operation(dir);
    ASSERT_TRUE(done.has_value()) << c.what << ": " << done.error();
    EXPECT_EQ(done->status, c.status) << c.what;
    EXPECT_EQ(read_file(victim), "precious") << c.what;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(json_path(dir)))) << c.what;
    EXPECT_EQ(read_file(json_path(dir)), pretty(*done)) << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_path(dir)))) << c.what;
  }
}

// Entries named like note files that are no regular files are refused like
// any unreadable note, at once; nothing is written over them.
TEST(NoteFolderEntries, NoteNamesThatAreNoRegularFilesAreRefused) {
  const std::string not_regular = "not a regular file";
  const std::string link_refused = "Too many levels of symbolic links (os error 40)";
  const struct {
    const char* what;
    const char* name;  // the planted entry, in the note folder
    bool fifo;         // else a link to a valid note outside the folder
    Operation operation;
    const std::string& error;
  } cases[] = {
      {"list over a pipe", "a.json", true, list_first, not_regular},
      {"save over a pipe", nullptr, true, save, not_regular},
      {"status change of a pipe", nullptr, true, resolve, not_regular},
      {"list over a link", "a.json", false, list_first, link_refused},
      {"save over a link", nullptr, false, save, link_refused},
      {"status change of a link", nullptr, false, resolve, link_refused},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    const auto dir = scratch.notes();
    fs::create_directories(dir);
    const auto entry = c.name ? dir / c.name : json_path(dir);
    const auto outside = scratch.path() / "outside.json";
    write_file(outside, pretty(SavedNote{sample_note(), 5, "open"}));
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0) << c.what;
    } else {
      fs::create_symlink(outside, entry);
    }

    const auto done = run_unblocked(c.operation, dir, entry, c.what);
    ASSERT_FALSE(done.has_value()) << c.what;
    EXPECT_EQ(done.error(), c.error) << c.what;
    const auto kind = fs::symlink_status(entry).type();
    EXPECT_EQ(kind, c.fifo ? fs::file_type::fifo : fs::file_type::symlink) << c.what;
    EXPECT_EQ(read_file(outside), pretty(SavedNote{sample_note(), 5, "open"})) << c.what;
  }
}

// Nesting that deep is refused before the parser builds anything of it, even
// inside a member that the reader would skip.
TEST(NoteFolderEntries, NoteTextNestedTooDeeplyIsUnreadable) {
  const auto with_extra = [](size_t levels) {
    std::string text = pretty(SavedNote{sample_note(), 5, "open"});
    text.insert(1, "\"extra\":" + std::string(levels, '[') + std::string(levels, ']') + ",");
    return text;
  };
  const auto within = parse_saved_note(with_extra(511));  // 512 with the note's own object
  EXPECT_TRUE(within.has_value()) << within.error();
  for (const size_t levels : {512, 150'000}) {
    const auto refused = parse_saved_note(with_extra(levels));
    ASSERT_FALSE(refused.has_value()) << levels;
    EXPECT_EQ(refused.error(), "nested deeper than 512 levels") << levels;
  }
  // Even where an earlier member is already malformed.
  std::string malformed_first = with_extra(600);
  malformed_first.insert(1, "\"createdAt\":-1,");
  EXPECT_EQ(parse_saved_note(malformed_first).error(), "nested deeper than 512 levels");

  ScratchDir scratch;
  const auto dir = scratch.notes();
  fs::create_directories(dir);
  write_file(json_path(dir), with_extra(100'000));
  for (const auto& [what, operation] :
       {std::pair<const char*, Operation>{"list", list_first}, {"save", save}, {"status change", resolve}}) {
    const auto done = operation(dir);
    ASSERT_FALSE(done.has_value()) << what;
    EXPECT_EQ(done.error(), "nested deeper than 512 levels") << what;
  }
}

}  // namespace
}  // namespace quorvel::testing
