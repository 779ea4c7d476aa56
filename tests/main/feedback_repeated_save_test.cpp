/*
 * Tests saving a note id again and changing a stored note's status. Identical content answers the
 * record already on disk, while any changed field is refused with kNoteIdTaken and the file kept.
 * An unreadable stored file yields the parser's own message. A status change rewrites the file in
 * the writer's exact form, dropping unknown keys, even when the status is unchanged.
 */
#include <gtest/gtest.h>

#include <functional>

#include "feedback/feedback_messages.h"
#include "feedback/note_json.h"
#include "feedback/note_store.h"
#include "feedback/saved_note_parser.h"
#include "feedback_fixture.h"

namespace quorvel::testing {
namespace {

// Sorted so the comparison does not depend on directory listing order.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

TEST(RepeatedSave, SameContentGetsTheStoredRecordBack) {
  FeedbackFixture f;
  const auto first = parsed(f.call("save", sample_note()));
  EXPECT_EQ(first["status"], "open");
  const auto second = parsed(f.call("save", sample_note()));
  EXPECT_EQ(second, first);
  // The repeat wrote nothing new; only the one record is present.
  EXPECT_EQ(names_in(f.notes()), std::vector<std::string>{std::string(kNoteId) + ".json"});

  // Saving the same content after a status change answers the stored record, so its new status and
  // the first createdAt come back.
  ASSERT_TRUE(f.call("status", std::nullopt, kNoteId, "resolved").has_value());
  const auto third = parsed(f.call("save", sample_note()));
  EXPECT_EQ(third["status"], "resolved");
  EXPECT_EQ(third["createdAt"], first["createdAt"]);
}

// Each case changes one thing against the note stored under the same id, down to only the order or
// count of attachments.
TEST(RepeatedSave, AnyDifferenceIsRefusedAndTheFileKept) {
  struct Case {
    const char* what;
    std::function<void(Note&)> change;
  } cases[] = {
      {"title", [](Note& n) { n.title += "!"; }},
      {"description", [](Note& n) { n.description.back() = '?'; }},
      {"page", [](Note& n) { n.page = "/studio/postS"; }},
      {"workspace", [](Note& n) { n.workspace = "ws_02"; }},
      {"attachment name", [](Note& n) { n.attachments[1].name[0] = 'S'; }},
      {"attachment data", [](Note& n) { n.attachments[0].data.back() = 'A'; }},
      {"attachments reordered", [](Note& n) { std::swap(n.attachments[0], n.attachments[1]); }},
      {"one attachment fewer", [](Note& n) { n.attachments.pop_back(); }},
      {"one attachment more", [](Note& n) { n.attachments.push_back(n.attachments[0]); }},
  };
  for (const auto& c : cases) {
    FeedbackFixture f;
    ASSERT_TRUE(f.call("save", sample_note()).has_value());
    const auto path = f.notes() / (std::string(kNoteId) + ".json");
    const std::string before = read_file(path);
    Note changed = sample_note();
    c.change(changed);
    const auto answer = f.call("save", changed);
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error(), kNoteIdTaken) << c.what;
    EXPECT_EQ(read_file(path), before) << c.what;
  }
}

TEST(RepeatedSave, UnreadableStoredFileGivesTheReaderText) {
  FeedbackFixture f;
  std::filesystem::create_directories(f.notes());
  write_file(f.notes() / (std::string(kNoteId) + ".json"), "{\"id\":");
  const auto answer = f.call("save", sample_note());
  ASSERT_FALSE(answer.has_value());
  // The stored text is cut short; the error must equal what parse_saved_note gives for that same
  // text.
  EXPECT_EQ(answer.error(), parse_saved_note("{\"id\":").error());
}

TEST(StatusChange, KeepsTheNoteAndDropsForeignKeys) {
  FeedbackFixture f;
  std::filesystem::create_directories(f.notes());
  const auto path = f.notes() / (std::string(kNoteId) + ".json");
  SavedNote stored{sample_note(), 1700000000000, "open"};
  std::string text = saved_note_to_pretty_json(stored).value();
  // A key the record does not define goes after the opening brace; the change still succeeds and
  // the rewrite leaves it out.
  text.insert(1, "\n  \"reporter\": {\"name\": \"x\"},");
  write_file(path, text);

  const auto answer = f.call("status", std::nullopt, kNoteId, "in_progress");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  stored.status = "in_progress";
  EXPECT_EQ(parsed(answer), saved_note_to_json_value(stored));
  EXPECT_EQ(read_file(path), saved_note_to_pretty_json(stored).value());
  EXPECT_FALSE(std::filesystem::exists(f.notes() / (std::string(kNoteId) + ".tmp")));
}

TEST(StatusChange, SameStatusRewritesTheFile) {
  FeedbackFixture f;
  ASSERT_TRUE(f.call("save", sample_note()).has_value());
  const auto path = f.notes() / (std::string(kNoteId) + ".json");
  write_file(path, read_file(path) + "\n");  // a trailing line break the writer never produces
  ASSERT_TRUE(f.call("status", std::nullopt, kNoteId, "open").has_value());
  // Ending in '}' again shows the file was rewritten though the status stayed the same.
  EXPECT_EQ(read_file(path).back(), '}');
}

}  // namespace
}  // namespace quorvel::testing
