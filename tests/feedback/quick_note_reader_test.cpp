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
  return R"({"id":"i","title":"t","description":")" + description + R"(","page":"/","workspace":"w","attachments":)" +
         attachments + R"(,"createdAt":)" + created_at + R"(,"status":"open")" + members + "}";
}

std::string pretty(const SavedNote& saved) { return saved_note_to_pretty_json(saved).value(); }

std::string nested(size_t levels) { return R"(,"extra":)" + std::string(levels, '[') + std::string(levels, ']'); }

// Every text gets the full reader's answer, whichever reader gave it; `quick`
// says whether the quick walk alone may take it, so that a quick walk that
// gives up on everything fails too.
TEST(QuickNoteReader, AnswersAsTheFullReader) {
  const std::string big_image = "data:image/png;base64," + std::string(1'000'000, 'Q');
  struct Case {
    const char* what;
    std::string text;
    bool quick;
  } cases[] = {
      {"plain", file_text(), true},
      {"the file the program writes", pretty(SavedNote{sample_note(), 1717000000123, "open"}), true},
      {"the usual escapes", file_text("5", "", "[]", R"(a\"b\\c\/d\b\f\n\r\t)"), true},
      {"a megabyte image", pretty(SavedNote{Note{kNoteId, "t", "d", "/", "", {{"a.png", big_image}}}, 7, "open"}),
       true},
      {"surrounding white space", " \t\r\n" + file_text() + "\n\r\t ", true},
      {"createdAt 1", file_text("1"), true},
      {"largest signed createdAt", file_text("9223372036854775807"), true},
      {"createdAt past the signed range", file_text("9223372036854775808"), true},
      {"largest createdAt", file_text("18446744073709551615"), true},
      {"no attachments", file_text("5", "", "[]"), true},
      {"attachment pairs", file_text("5", "", R"([["n","d"],["m","e"]])"), true},
      {"attachment keys in either order", file_text("5", "", R"([{"data":"d","name":"n"}])"), true},
      {"extra keys of any kind, repeated",
       file_text("5", R"(,"extra":{"a":1,"a":[2,{"b":3}]},"extra":null,"n":-1.5e3,"t":true)"), true},
      {"key order of the file does not matter",
       R"({"status":"open","createdAt":5,"attachments":[],"workspace":"w","page":"/","description":"d","title":"t","id":"i"})",
       true},
      {"non-ASCII text", file_text("5", "", "[]", "화면 😀 é"), true},

      // Read, but by the full reader.
      {"zero createdAt", file_text("0"), false},
      {"escaped key",
       R"({"\u0069d":"i","title":"t","description":"d","page":"/","workspace":"w","attachments":[],)"
       R"("createdAt":5,"status":"open"})",
       false},
      {"escaped character", file_text("5", "", "[]", R"(caf\u00e9 \ud83d\ude00)"), false},
      {"escaped control character", file_text("5", "", "[]", R"(a\u0001b)"), false},
      {"ignored member nested 20 deep", file_text("5", nested(20)), false},
      {"ignored member nested to the bound", file_text("5", nested(511)), false},
      {"ignored number too big for the quick parser", file_text("5", R"(,"x":1e400,"y":123456789012345678901234)"),
       false},

      // Refused.
      {"byte-order mark", "\xEF\xBB\xBF" + file_text(), false},
      {"repeated id", file_text("5", R"(,"id":"j")"), false},
      {"repeated createdAt", file_text("5", R"(,"createdAt":5)"), false},
      {"repeated attachments", file_text("5", R"(,"attachments":[])"), false},
      {"repeated attachment name", file_text("5", "", R"([{"name":"n","name":"m","data":"d"}])"), false},
      {"escaped repeated key", file_text("5", R"(,"st\u0061tus":"x")"), false},
      {"missing status",
       R"({"id":"i","title":"t","description":"d","page":"/","workspace":"w","attachments":[],"createdAt":1})", false},
      {"negative createdAt", file_text("-1"), false},
      {"minus zero createdAt", file_text("-0"), false},
      {"fractional createdAt", file_text("1.5"), false},
      {"whole-valued fraction", file_text("5.0"), false},
      {"exponent createdAt", file_text("1e3"), false},
      {"createdAt past 64 bits", file_text("18446744073709551616"), false},
      {"string createdAt", file_text("\"5\""), false},
      {"null createdAt", file_text("null"), false},
      {"boolean createdAt", file_text("true"), false},
      {"numeric status",
       R"({"id":"i","title":"t","description":"d","page":"/","workspace":"w","attachments":[],"createdAt":1,"status":2})",
       false},
      {"object title",
       R"({"id":"i","title":{},"description":"d","page":"/","workspace":"w","attachments":[],"createdAt":1,"status":"o"})",
       false},
      {"attachments as an object", file_text("5", "", R"({"name":"n","data":"d"})"), false},
      {"null attachments", file_text("5", "", "null"), false},
      {"attachment with an extra key", file_text("5", "", R"([{"name":"n","data":"d","x":1}])"), false},
      {"attachment missing data", file_text("5", "", R"([{"name":"n"}])"), false},
      {"attachment pair of one", file_text("5", "", R"([["n"]])"), false},
      {"attachment triple", file_text("5", "", R"([["n","d","x"]])"), false},
      {"attachment pair with a number", file_text("5", "", R"([["n",1]])"), false},
      {"attachment as a number", file_text("5", "", "[1]"), false},
      {"array form", R"(["i","t","d","/","w",[],1,"open"])", false},
      {"string root", R"("note")", false},
      {"lone high surrogate", file_text("5", "", "[]", R"(a\ud800b)"), false},
      {"lone low surrogate", file_text("5", "", "[]", R"(a\udc00b)"), false},
      {"reversed surrogates", file_text("5", "", "[]", R"(\ude00\ud83d)"), false},
      {"invalid byte in a value", file_text("5", "", "[]", "a\xFF"), false},
      {"invalid byte in an ignored key", file_text("5", ",\"\xFE\":1"), false},
      {"overlong encoding", file_text("5", "", "[]", "\xC0\xAF"), false},
      {"encoded surrogate", file_text("5", "", "[]", "\xED\xA0\x80"), false},
      {"cut-off character", file_text("5", "", "[]", "\xE2\x82"), false},
      {"raw tab in a string", file_text("5", "", "[]", "a\tb"), false},
      {"raw NUL in a string", file_text("5", "", "[]", std::string("a\0b", 3)), false},
      {"unknown escape", file_text("5", "", "[]", R"(a\qb)"), false},
      {"ignored member nested past the bound", file_text("5", nested(512)), false},
      {"nested past the bound after a fault", file_text("-1", nested(600)), false},
      {"text after the object", file_text() + " x", false},
      {"NUL after the object", file_text() + std::string(1, '\0'), false},
      {"second object", file_text() + file_text(), false},
      {"form feed before the object", "\f" + file_text(), false},
      {"no-break space after the object", file_text() + "\xC2\xA0", false},
      {"comment after the object", file_text() + " // note", false},
      {"createdAt with a plus sign", file_text("+5"), false},
      {"createdAt with a leading zero", file_text("05"), false},
      {"trailing comma", file_text("5", ","), false},
      {"single quotes", "{'id':'i'}", false},
      {"cut short", file_text().substr(0, 40), false},
      {"only white space", " \n", false},
      {"empty", "", false},
  };
  // One reader for all, as a list uses it: nothing of one text may stay for the next.
  QuickNoteReader reader;
  for (const auto& c : cases) {
    // The same text read in place (with room past its end) and copied (without).
    std::string padded = c.text;
    padded.reserve(c.text.size() + QuickNoteReader::kPadding);
    const std::string tight = c.text;
    const auto full = parse_saved_note(c.text);
    for (const std::string* text : {static_cast<const std::string*>(&padded), &tight}) {
      const auto plain = reader.read_plain(*text);
      EXPECT_EQ(plain.has_value(), c.quick) << c.what;
      if (plain && full) {
        EXPECT_EQ(*plain, *full) << c.what;
      }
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
