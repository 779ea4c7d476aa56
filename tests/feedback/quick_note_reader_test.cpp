/*
 * Checks QuickNoteReader against parse_saved_note on one table of note file texts. The full
 * parser's result is the reference: `parse` must return the same note or the very same error text.
 * `read_plain` must succeed exactly for the rows marked quick and must agree with the full parser
 * whenever both succeed. Each text is read twice, once from a string with spare capacity past its
 * end and once from a copy without that reserve. A single reader instance handles every row, so
 * any state left over from an earlier text would show up as a wrong answer.
 */
#include <gtest/gtest.h>

#include "feedback/note_json.h"
#include "feedback/quick_note_reader.h"
#include "feedback/saved_note_parser.h"
#include "note_samples.h"

namespace quorvel::testing {
namespace {

// A note file with `members` spliced in after the eight fields.
std::string file_text(const std::string& created_at = "5", const std::string& members = "",
                      const std::string& attachments = R"([{"name":"n","data":"d"}])",
                      const std::string& description = "d") {
  // The eight keys come in a fixed order, with createdAt inserted as raw JSON. `description` is
  // spliced unescaped, so callers can pass escapes or invalid bytes. `members` must start with a
  // comma, for example ",\"id\":\"j\"", because it follows "status" directly.
  return R"({"id":"i","title":"t","description":")" + description + R"(","page":"/","workspace":"w","attachments":)" +
         attachments + R"(,"createdAt":)" + created_at + R"(,"status":"open")" + members + "}";
}

// `.value()` throws if writing fails, which fails the test while the table is being built.
std::string pretty(const SavedNote& saved) { return saved_note_to_pretty_json(saved).value(); }

// nested(3) gives ,"extra":[[[]]], an ignored member three arrays deep. The rows show that 511
// levels are read and 512 are refused.
std::string nested(size_t levels) { return R"(,"extra":)" + std::string(levels, '[') + std::string(levels, ']'); }

// Who may take a text: the quick walk alone, only the full reader, or neither.
enum class Answer { quick, full, refused };

// Every text gets the full reader's answer, whichever reader gave it; `answer`
// also says whether the quick walk alone may take it, so that a quick walk that
// gives up on everything fails too.
TEST(QuickNoteReader, AnswersAsTheFullReader) {
  // A payload of one million 'Q' bytes after a PNG prefix. The quick walk must still take it, so
  // long plain strings must not push it onto the full reader.
  const std::string big_image = std::string("data:image/png;base64,").append(1'000'000, 'Q');
  struct Case {
    const char* what;
    std::string text;
    Answer answer;
  } cases[] = {
      {"plain", file_text(), Answer::quick},
      {"the file the program writes", pretty(SavedNote{sample_note(), 1717000000123, "open"}), Answer::quick},
      {"the usual escapes", file_text("5", "", "[]", R"(a\"b\\c\/d\b\f\n\r\t)"), Answer::quick},
      {"a megabyte image", pretty(SavedNote{Note{kNoteId, "t", "d", "/", "", {{"a.png", big_image}}}, 7, "open"}),
       Answer::quick},
      {"surrounding white space", std::string(" \t\r\n").append(file_text()).append("\n\r\t "), Answer::quick},
      {"createdAt 1", file_text("1"), Answer::quick},
      {"largest signed createdAt", file_text("9223372036854775807"), Answer::quick},
      {"createdAt past the signed range", file_text("9223372036854775808"), Answer::quick},
      {"largest createdAt", file_text("18446744073709551615"), Answer::quick},
      {"no attachments", file_text("5", "", "[]"), Answer::quick},
      {"attachment pairs", file_text("5", "", R"([["n","d"],["m","e"]])"), Answer::quick},
      {"attachment keys in either order", file_text("5", "", R"([{"data":"d","name":"n"}])"), Answer::quick},
      {"extra keys of any kind, repeated",
       file_text("5", R"(,"extra":{"a":1,"a":[2,{"b":3}]},"extra":null,"n":-1.5e3,"t":true)"), Answer::quick},
      {"key order of the file does not matter",
       R"({"status":"open","createdAt":5,"attachments":[],"workspace":"w","page":"/","description":"d","title":"t","id":"i"})",
       Answer::quick},
      {"non-ASCII text", file_text("5", "", "[]", "화면 😀 é"), Answer::quick},

      // Read, but by the full reader.
      {"zero createdAt", file_text("0"), Answer::full},
      {"escaped key",
       R"({"\u0069d":"i","title":"t","description":"d","page":"/","workspace":"w","attachments":[],)"
       R"("createdAt":5,"status":"open"})",
       Answer::full},
      {"escaped character", file_text("5", "", "[]", R"(caf\u00e9 \ud83d\ude00)"), Answer::full},
      {"escaped control character", file_text("5", "", "[]", R"(a\u0001b)"), Answer::full},
      {"ignored member nested 20 deep", file_text("5", nested(20)), Answer::full},
      {"ignored member nested to the bound", file_text("5", nested(511)), Answer::full},
      {"ignored integer too big for the quick parser", file_text("5", R"(,"y":123456789012345678901234)"),
       Answer::full},

      // Refused.
      {"ignored number too big for the quick parser", file_text("5", R"(,"x":1e400,"y":123456789012345678901234)"),
       Answer::refused},
      {"byte-order mark", std::string("\xEF\xBB\xBF").append(file_text()), Answer::refused},
      {"repeated id", file_text("5", R"(,"id":"j")"), Answer::refused},
      {"repeated createdAt", file_text("5", R"(,"createdAt":5)"), Answer::refused},
      {"repeated attachments", file_text("5", R"(,"attachments":[])"), Answer::refused},
      {"repeated attachment name", file_text("5", "", R"([{"name":"n","name":"m","data":"d"}])"), Answer::refused},
      {"escaped repeated key", file_text("5", R"(,"st\u0061tus":"x")"), Answer::refused},
      {"missing status",
       R"({"id":"i","title":"t","description":"d","page":"/","workspace":"w","attachments":[],"createdAt":1})",
       Answer::refused},
      {"negative createdAt", file_text("-1"), Answer::refused},
      {"minus zero createdAt", file_text("-0"), Answer::refused},
      {"fractional createdAt", file_text("1.5"), Answer::refused},
      {"whole-valued fraction", file_text("5.0"), Answer::refused},
      {"exponent createdAt", file_text("1e3"), Answer::refused},
      {"createdAt past 64 bits", file_text("18446744073709551616"), Answer::refused},
      {"string createdAt", file_text("\"5\""), Answer::refused},
      {"null createdAt", file_text("null"), Answer::refused},
      {"boolean createdAt", file_text("true"), Answer::refused},
      {"numeric status",
       R"({"id":"i","title":"t","description":"d","page":"/","workspace":"w","attachments":[],"createdAt":1,"status":2})",
       Answer::refused},
      {"object title",
       R"({"id":"i","title":{},"description":"d","page":"/","workspace":"w","attachments":[],"createdAt":1,"status":"o"})",
       Answer::refused},
      {"attachments as an object", file_text("5", "", R"({"name":"n","data":"d"})"), Answer::refused},
      {"null attachments", file_text("5", "", "null"), Answer::refused},
      {"attachment with an extra key", file_text("5", "", R"([{"name":"n","data":"d","x":1}])"), Answer::refused},
      {"attachment missing data", file_text("5", "", R"([{"name":"n"}])"), Answer::refused},
      {"attachment pair of one", file_text("5", "", R"([["n"]])"), Answer::refused},
      {"attachment triple", file_text("5", "", R"([["n","d","x"]])"), Answer::refused},
      {"attachment pair with a number", file_text("5", "", R"([["n",1]])"), Answer::refused},
      {"attachment as a number", file_text("5", "", "[1]"), Answer::refused},
      {"array form", R"(["i","t","d","/","w",[],1,"open"])", Answer::refused},
      {"string root", R"("note")", Answer::refused},
      {"lone high surrogate", file_text("5", "", "[]", R"(a\ud800b)"), Answer::refused},
      {"lone low surrogate", file_text("5", "", "[]", R"(a\udc00b)"), Answer::refused},
      {"reversed surrogates", file_text("5", "", "[]", R"(\ude00\ud83d)"), Answer::refused},
      {"invalid byte in a value", file_text("5", "", "[]", "a\xFF"), Answer::refused},
      {"invalid byte in an ignored key", file_text("5", ",\"\xFE\":1"), Answer::refused},
      {"overlong encoding", file_text("5", "", "[]", "\xC0\xAF"), Answer::refused},
      {"encoded surrogate", file_text("5", "", "[]", "\xED\xA0\x80"), Answer::refused},
      {"cut-off character", file_text("5", "", "[]", "\xE2\x82"), Answer::refused},
      {"raw tab in a string", file_text("5", "", "[]", "a\tb"), Answer::refused},
      {"raw NUL in a string", file_text("5", "", "[]", std::string("a\0b", 3)), Answer::refused},
      {"unknown escape", file_text("5", "", "[]", R"(a\qb)"), Answer::refused},
      {"ignored member nested past the bound", file_text("5", nested(512)), Answer::refused},
      {"nested past the bound after a fault", file_text("-1", nested(600)), Answer::refused},
      {"text after the object", file_text() + " x", Answer::refused},
      {"NUL after the object", file_text() + std::string(1, '\0'), Answer::refused},
      {"NUL and a second object after the object", file_text() + std::string(1, '\0') + file_text(), Answer::refused},
      {"NUL and text after the object", file_text() + "\n " + std::string(1, '\0') + "x", Answer::refused},
      {"second object", file_text() + file_text(), Answer::refused},
      {"form feed before the object", std::string("\f").append(file_text()), Answer::refused},
      {"no-break space after the object", file_text() + "\xC2\xA0", Answer::refused},
      {"comment after the object", file_text() + " // note", Answer::refused},
      {"createdAt with a plus sign", file_text("+5"), Answer::refused},
      {"createdAt with a leading zero", file_text("05"), Answer::refused},
      {"trailing comma", file_text("5", ","), Answer::refused},
      {"single quotes", "{'id':'i'}", Answer::refused},
      {"cut short", file_text().substr(0, 40), Answer::refused},
      {"only white space", " \n", Answer::refused},
      {"empty", "", Answer::refused},
  };
  // One reader for all, as a list uses it: nothing of one text may stay for the next.
  QuickNoteReader reader;
  // The reader is built once, outside this loop, and reused for every text, both padded and tight.
  for (const auto& c : cases) {
    // The same text read in place (with room past its end) and copied (without).
    std::string padded = c.text;
    // Reserving kPadding bytes past the end lets the reader read ahead within owned memory in this
    // copy.
    padded.reserve(c.text.size() + QuickNoteReader::kPadding);
    // Copied from c.text, not from `padded`, so it carries none of padded's reserved room.
    const std::string tight = c.text;
    // The reference answer is computed once per row and shared by both string layouts.
    const auto full = parse_saved_note(c.text);
    // This checks the table itself: a row not marked refused must be one the full parser accepts.
    EXPECT_EQ(full.has_value(), c.answer != Answer::refused) << c.what;
    // Both layouts must give identical answers. A quick walk that reads past the end shows up only
    // in the tight copy.
    for (const std::string* text : {static_cast<const std::string*>(&padded), &tight}) {
      const auto plain = reader.read_plain(*text);
      // An exact match both ways, so a quick walk that declines every text fails on the quick
      // rows.
      EXPECT_EQ(plain.has_value(), c.answer == Answer::quick) << c.what;
      if (plain && full) {
        EXPECT_EQ(*plain, *full) << c.what;
      }
      // `parse` is the public entry point. It must match the full parser's value or error text
      // whichever path it takes internally.
      const auto answer = reader.parse(*text);
      ASSERT_EQ(answer.has_value(), full.has_value()) << c.what;
      if (full) {
        EXPECT_EQ(*answer, *full) << c.what;
      } else {
        EXPECT_EQ(answer.error(), full.error()) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
