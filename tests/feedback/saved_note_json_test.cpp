/*
 * Pins the JSON text written for saved notes and what parse_saved_note accepts. The pretty form
 * must match a fixed two-space layout byte for byte, with the eight keys in file order. It escapes
 * only quote, backslash and bytes below 0x20, and it must read back unchanged.
 * saved_note_to_json_value orders keys by byte, and its dump is the reference that
 * saved_notes_to_json_text must reproduce. That is checked on fixed notes, on randomly built notes
 * and for a single allocation. Two parser tables list texts that must load with a given createdAt
 * and texts that must fail, some with their exact error message.
 */
#include <gtest/gtest.h>

#include <random>

#include "feedback/note_json.h"
#include "feedback/saved_note_parser.h"
#include "note_samples.h"

namespace quorvel::testing {
namespace {

// The title carries quotes and a backslash. The description carries every short escape, the
// controls 0x01 and 0x1f, DEL and a slash, and the workspace is empty. Several tests reuse this
// note as their base.
SavedNote escaped_note() {
  return SavedNote{Note{kNoteId,
                        "따옴표 \"와\" 역슬래시 \\",
                        "a\bb\tc\nd\fe\rf\x01g\x1fh\x7fi/j",
                        "/p",
                        "",
                        {{"a.png", "data:image/png;base64,AA=="}, {"b", "data:image/jpeg;base64,/9j="}}},
                   1717000000123, "open"};
}

TEST(SavedNoteJson, PrettyTextHasTheFileLayout) {
  const std::string expected =
      "{\n"
      "  \"id\": \"3f2a8c4e-1b7d-4e9a-8c2f-0a1b2c3d4e5f\",\n"
      "  \"title\": \"따옴표 \\\"와\\\" 역슬래시 \\\\\",\n"
      "  \"description\": \"a\\bb\\tc\\nd\\fe\\rf\\u0001g\\u001fh\x7fi/j\",\n"
      "  \"page\": \"/p\",\n"
      "  \"workspace\": \"\",\n"
      "  \"attachments\": [\n"
      "    {\n"
      "      \"name\": \"a.png\",\n"
      "      \"data\": \"data:image/png;base64,AA==\"\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"b\",\n"
      "      \"data\": \"data:image/jpeg;base64,/9j=\"\n"
      "    }\n"
      "  ],\n"
      "  \"createdAt\": 1717000000123,\n"
      "  \"status\": \"open\"\n"
      "}";
  EXPECT_EQ(saved_note_to_pretty_json(escaped_note()).value(), expected);
}

// One text field at a time, against the exact text the note file must hold.
TEST(SavedNoteJson, EscapesOnlyWhatJsonRequires) {
  // `written` is the exact text the title must become between its quotes in the file.
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string("\0", 1), R"(\u0000)"},
      {"\x0b\x0e\x1a\x1b", R"(\u000b\u000e\u001a\u001b)"},
      {"\x7f", "\x7f"},
      {"/", "/"},
      {"<script>&'", "<script>&'"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9"},  // U+2028, U+2029
      {"\xC2\x80\xC2\x9F", "\xC2\x80\xC2\x9F"},                  // C1 controls
      {"\xEF\xBB\xBF\xF0\x9F\x98\x80", "\xEF\xBB\xBF\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    // Only the title varies, so any difference in the output comes from escaping that one field.
    SavedNote saved{Note{"i", c.text, "d", "/", "", {}}, 0, "open"};
    const std::string expected = "{\n  \"id\": \"i\",\n  \"title\": \"" + c.written +
                                 "\",\n  \"description\": \"d\",\n  \"page\": \"/\",\n  \"workspace\": \"\",\n"
                                 "  \"attachments\": [],\n  \"createdAt\": 0,\n  \"status\": \"open\"\n}";
    EXPECT_EQ(saved_note_to_pretty_json(saved).value(), expected) << c.written;
    // Reading the expected text back must restore the original bytes, including NUL and the raw
    // bytes at or above 0x7F.
    EXPECT_EQ(parse_saved_note(expected).value(), saved) << c.written;
  }
}

TEST(SavedNoteJson, LargestCreatedAtIsWrittenInFull) {
  // The largest unsigned 64-bit value, 2^64 - 1. Its decimal form must be written whole rather
  // than through a floating-point value.
  SavedNote saved{Note{"i", "", "d", "/", "", {}}, 18446744073709551615ULL, "resolved"};
  const std::string text = saved_note_to_pretty_json(saved).value();
  EXPECT_NE(text.find("\n  \"createdAt\": 18446744073709551615,\n"), std::string::npos) << text;
  // The value form must also keep all twenty digits when dumped.
  EXPECT_EQ(saved_note_to_json_value(saved)["createdAt"].dump(), "18446744073709551615");
}

TEST(SavedNoteJson, NoAttachmentsIsAnEmptyPair) {
  SavedNote saved = escaped_note();
  saved.note.attachments.clear();
  const std::string text = saved_note_to_pretty_json(saved).value();
  // An empty attachment list is written as "[]" on the key's own line, with no inner newline or
  // indentation.
  EXPECT_NE(text.find("\n  \"attachments\": [],\n  \"createdAt\""), std::string::npos) << text;
}

TEST(SavedNoteJson, PrettyTextReadsBackUnchanged) {
  const SavedNote saved = escaped_note();
  // Writing the pretty text and parsing it back must give the same saved note.
  EXPECT_EQ(parse_saved_note(saved_note_to_pretty_json(saved).value()).value(), saved);
}

TEST(SavedNoteJson, ResultObjectKeysComeInByteOrder) {
  SavedNote saved{Note{"i", "t", "d", "/", "w", {{"n", "x"}}}, 7, "resolved"};
  // Keys sort by byte: attachments, createdAt, description, id, page, status, title, workspace.
  // Inside an attachment, data comes before name. This differs from the file order in the pretty
  // form.
  EXPECT_EQ(saved_note_to_json_value(saved).dump(),
            R"({"attachments":[{"data":"x","name":"n"}],"createdAt":7,"description":"d","id":"i","page":"/",)"
            R"("status":"resolved","title":"t","workspace":"w"})");
}

TEST(SavedNoteJson, ListTextIsTheDumpOfTheResultObjects) {
  SavedNote plain{Note{"i", "", "설명 😀", "/", "", {}}, 0, "in_progress"};
  SavedNote all_controls = escaped_note();
  // Appends all 32 control bytes 0x00 to 0x1f, so each one's escape in the list text is compared
  // with the dump.
  for (int c = 0; c < 0x20; ++c) all_controls.note.workspace += static_cast<char>(c);
  all_controls.note.attachments[0].name = "\"quoted\" \\ name\x7f";
  // The empty list must come out as "[]", and the three-note list checks the separators between
  // objects.
  const std::vector<std::vector<SavedNote>> lists = {{}, {plain}, {escaped_note(), plain, all_controls}};
  for (const auto& notes : lists) {
    Json array = Json::array();
    for (const SavedNote& note : notes) array.push_back(saved_note_to_json_value(note));
    EXPECT_EQ(saved_notes_to_json_text(notes), array.dump());
  }
}

// The list text scans eight bytes at a time; escapes near and across those
// word edges must come out as the library writes them.
TEST(SavedNoteJson, ListTextMatchesTheDumpAtEveryOffset) {
  const std::string pieces[] = {"a",    "Z", "\"",   "\\",       "\n",           "\x01",
                                "\x1f", " ", "\x7f", "\xC3\xA9", "\xEA\xB0\x80", "\xF0\x9F\x98\x80",
                                "/",    "="};
  // A fixed seed of 7 makes every run build the same 400 notes, so a failure can be reproduced.
  std::mt19937 random(7);
  std::vector<SavedNote> notes;
  for (int n = 0; n < 400; ++n) {
    std::string text;
    // Each text is 0 to 39 pieces long. Escapes and multibyte characters therefore land at varied
    // offsets within each eight-byte word.
    const size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    // One text fills several fields at different starting offsets: `text + text` doubles it, and
    // the "x" prefix shifts it by one byte. The random created_at and the status also vary.
    notes.push_back(SavedNote{Note{"i", text, text + text, "/", text, {{text, "x" + text}}}, random(), text});
  }
  Json array = Json::array();
  for (const SavedNote& note : notes) array.push_back(saved_note_to_json_value(note));
  EXPECT_EQ(saved_notes_to_json_text(notes), array.dump());
}

// The list text is sized before it is written; a writer that outgrows that
// size copies the whole answer into an allocation twice as large.
TEST(SavedNoteJson, ListTextIsAllocatedOnce) {
  // Quotes grow when escaped: each of the 300 quotes in the last tail takes two bytes in the
  // output. This tests whether the size estimate counts escaping.
  for (const std::string& tail : {std::string(), std::string("\"\n"), std::string(300, '"')}) {
    std::vector<SavedNote> notes(3, escaped_note());
    // Each note carries one MiB of data plus the tail, so three notes give a text of about 3 MiB.
    for (SavedNote& saved : notes) saved.note.attachments[0].data = std::string(1 << 20, 'A') + tail;
    const std::string text = saved_notes_to_json_text(notes);
    // The capacity may exceed the size by less than 64 KiB. A reallocation that doubled a buffer
    // of about 3 MiB would break this bound.
    EXPECT_LT(text.capacity(), text.size() + (64 << 10)) << tail.size();
  }
}

// A note file with `members` spliced in after the eight fields.
std::string file_text(const std::string& created_at = "5", const std::string& members = "",
                      const std::string& attachments = R"([{"name":"n","data":"d"}])") {
  // This is the same layout as the quick-reader test's builder, but with a fixed description "d".
  return R"({"id":"i","title":"t","description":"d","page":"/","workspace":"w","attachments":)" + attachments +
         R"(,"createdAt":)" + created_at + R"(,"status":"open")" + members + "}";
}

TEST(ParseSavedNote, ReadsWhatTheRulesAllow) {
  struct Case {
    const char* what;
    std::string text;
    uint64_t created_at;
  } cases[] = {
      {"plain", file_text(), 5},
      {"surrounding white space", " \t\r\n" + file_text() + "\n\r\t ", 5},
      {"largest createdAt", file_text("18446744073709551615"), 18446744073709551615ULL},
      {"zero createdAt", file_text("0"), 0},
      {"extra keys of any kind", file_text("5", R"(,"extra":{"a":1,"a":[2,{"b":3,"b":4}]},"more":null,"n":-1.5e3)"), 5},
      {"attachment pairs", file_text("5", "", R"([["n","d"]])"), 5},
      {"ignored keys named like the attachment's", file_text("5", R"(,"name":1,"data":[{"name":2}])"), 5},
      {"ignored keys that differ from the eight only in case",
       file_text("5", R"(,"ID":1,"Status":"x","createdat":-1,"Attachments":{})"), 5},
      {"the eight inside an ignored value are not the note's",
       file_text("5", R"(,"history":[{"id":"j","createdAt":"x","status":3,"attachments":7}])"), 5},
      {"ignored key with the empty name", file_text("5", R"(,"":"")"), 5},
      {"key order of the file does not matter",
       R"({"status":"open","createdAt":5,"attachments":[{"data":"d","name":"n"}],"workspace":"w","page":"/",)"
       R"("description":"d","title":"t","id":"i"})",
       5},
  };
  // Every row must load the same note. Extra keys, repeated ignored keys, pair-form attachments
  // and key order must not change the result.
  for (const auto& c : cases) {
    const auto saved = parse_saved_note(c.text);
    ASSERT_TRUE(saved.has_value()) << c.what << ": " << saved.error();
    EXPECT_EQ(saved->created_at, c.created_at) << c.what;
    EXPECT_EQ(saved->note, (Note{"i", "t", "d", "/", "w", {{"n", "d"}}})) << c.what;
    EXPECT_EQ(saved->status, "open") << c.what;
  }
  // Empty id and page values and an unknown status load without error. These reads do not apply
  // the save rules.
  const auto any_status = parse_saved_note(
      R"({"id":"","title":"","description":"","page":"","workspace":"","attachments":[],"createdAt":1,"status":"weird"})");
  ASSERT_TRUE(any_status.has_value()) << any_status.error();
  EXPECT_EQ(any_status->status, "weird");
}

TEST(ParseSavedNote, RefusesWhatTheRulesForbid) {
  struct Case {
    const char* what;
    std::string text;
    // This holds the exact message a row expects.
    std::string error;  // empty: any text
  } cases[] = {
      {"negative createdAt", file_text("-1"), "invalid value: integer `-1`, expected u64"},
      {"minus zero createdAt", file_text("-0"), ""},
      {"fractional createdAt", file_text("1.5"), "invalid type: floating point `1.5`, expected u64"},
      {"whole-valued fraction", file_text("5.0"), ""},
      {"exponent createdAt", file_text("1e3"), ""},
      {"string createdAt", file_text("\"5\""), "invalid type: string \"5\", expected u64"},
      {"createdAt past 64 bits", file_text("18446744073709551616"), ""},
      {"repeated id", file_text("5", R"(,"id":"j")"), "duplicate field `id`"},
      {"repeated createdAt", file_text("5", R"(,"createdAt":5)"), "duplicate field `createdAt`"},
      {"repeated status", file_text("5", R"(,"status":"open")"), "duplicate field `status`"},
      {"repeated attachment name", file_text("5", "", R"([{"name":"n","name":"m","data":"d"}])"),
       "duplicate field `name`"},
      {"missing status",
       R"({"id":"i","title":"t","description":"d","page":"/","workspace":"w","attachments":[],"createdAt":1})",
       "missing field `status`"},
      {"attachment with an extra key", file_text("5", "", R"([{"name":"n","data":"d","x":1}])"),
       "unknown field `x`, expected `name` or `data`"},
      {"attachment missing data", file_text("5", "", R"([{"name":"n"}])"), "missing field `data`"},
      {"attachment pair of one", file_text("5", "", R"([["n"]])"),
       "invalid length 1, expected struct Attachment with 2 elements"},
      {"attachment triple", file_text("5", "", R"([["n","d","x"]])"), ""},
      {"attachment as a number", file_text("5", "", "[1]"), "invalid type: integer `1`, expected struct Attachment"},
      {"numeric status",
       R"({"id":"i","title":"t","description":"d","page":"/","workspace":"w","attachments":[],"createdAt":1,"status":2})",
       "invalid type: integer `2`, expected a string"},
      {"object title",
       R"({"id":"i","title":{},"description":"d","page":"/","workspace":"w","attachments":[],"createdAt":1,"status":"o"})",
       "invalid type: map, expected a string"},
      {"array form", R"(["i","t","d","/","w",[],1,"open"])", "invalid type: sequence, expected struct SavedNote"},
      {"string root", R"("note")", "invalid type: string \"note\", expected struct SavedNote"},
      {"text after the object", file_text() + " x", ""},
      {"second object", file_text() + file_text(), ""},
      {"NUL and text after the object", file_text() + "\n " + std::string(1, '\0') + "x",
       "parse error at line 2, column 2: syntax error while parsing value - invalid literal; last read: '<U+0000>'; "
       "expected end of input"},
      {"byte-order mark", "\xEF\xBB\xBF" + file_text(), ""},
      {"form feed before the object", "\f" + file_text(), ""},
      {"no-break space after the object", file_text() + "\xC2\xA0", ""},
      {"comment after the object", file_text() + " // note", ""},
      {"createdAt with a plus sign", file_text("+5"), ""},
      {"createdAt with a leading zero", file_text("05"), ""},
      {"null createdAt", file_text("null"), "invalid type: null, expected u64"},
      {"null attachments", file_text("5", "", "null"), "invalid type: null, expected a sequence"},
      {"trailing comma", file_text("5", ","), ""},
      {"cut short", file_text().substr(0, 40), ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    const auto saved = parse_saved_note(c.text);
    ASSERT_FALSE(saved.has_value()) << c.what;
    // Every refusal needs a non-empty message, even in rows where the exact text is not pinned.
    EXPECT_FALSE(saved.error().empty()) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(saved.error(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
