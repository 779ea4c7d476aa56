/*
 * Runs save_feedback_note over a table of single changes to a sample note. Each row pairs its
 * change with the exact error text the save must return, or with an empty string, which means the
 * note must be stored. Each row starts from a fresh ScratchDir and a fresh sample_note, so nothing
 * one row writes can affect the next. A stored note must come back unchanged with status "open"
 * and a file named after its id. A refused note must leave the notes directory uncreated. The rows
 * pin byte versus character limits, the white-space set that makes a description blank, the
 * accepted image data URLs, and which fault wins when several rules break at once.
 */
#include "feedback/note_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "feedback/feedback_messages.h"
#include "feedback/note_store.h"
#include "note_samples.h"

namespace quorvel::testing {
namespace {

// Appends `times` copies of `unit`, reserving the full size first. For example, repeat("가", 8000)
// gives 24,000 bytes, because each of those characters takes three bytes in UTF-8.
std::string repeat(std::string_view unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The four possible outcomes of a row. kAccepted is empty, so `expected.empty()` in the test
// selects the stored-note branch. The other three are copied into std::string so they compare
// directly with `saved.error()`.
const std::string kAccepted = "";
const std::string kRejected(quorvel::kNoteRejected);
const std::string kFormat(quorvel::kImageFormatInvalid);
const std::string kImage(quorvel::kImageRejected);

// One table row. `what` labels the failure output, and `change` mutates a fresh sample note before
// it is saved.
struct RuleCase {
  const char* what;
  std::function<void(Note&)> change;
  std::string expected;  // empty: the note is stored
};

// Touches only the first attachment. sample_note has two attachments, and no row that calls this
// clears them first, so index 0 exists.
void set_data(Note& n, std::string data) { n.attachments[0].data = std::move(data); }

// The limits in this table follow from the paired rows. The description limit counts characters:
// 8000 four-byte characters (32,000 bytes) pass, but 8001 Korean characters (24,003 bytes) fail.
// It also counts before trimming, since a leading space plus 8000 letters is refused. The page
// limit counts bytes: a slash, 99 Korean characters and "aa" make 1 + 297 + 2 = 300 bytes and
// pass, while 101 characters totalling 301 bytes fail. The workspace limit also counts bytes: 100
// ASCII bytes pass, but 34 Korean characters (102 bytes) fail.
const RuleCase kRuleCases[] = {
    {"sample note", [](Note&) {}, kAccepted},
    // id
    {"upper-case hex id", [](Note& n) { n.id = "3F2A8C4E-1B7D-4E9A-8C2F-0A1B2C3D4E5F"; }, kAccepted},
    {"id in braces", [](Note& n) { n.id = std::string("{") + kNoteId + "}"; }, kRejected},
    {"id without dashes", [](Note& n) { n.id = "3f2a8c4e1b7d4e9a8c2f0a1b2c3d4e5f"; }, kRejected},
    {"id of 35 bytes", [](Note& n) { n.id.pop_back(); }, kRejected},
    {"id of 37 bytes", [](Note& n) { n.id += "a"; }, kRejected},
    {"id with a dash moved", [](Note& n) { std::swap(n.id[8], n.id[9]); }, kRejected},
    {"id with a non-hex letter", [](Note& n) { n.id[0] = 'g'; }, kRejected},
    {"id with a path", [](Note& n) { n.id = "../../../../../../../../etc/passwd/x"; }, kRejected},
    // description
    {"blank description", [](Note& n) { n.description = "  \n\t\r\n \xE3\x80\x80"; }, kRejected},
    {"empty description", [](Note& n) { n.description.clear(); }, kRejected},
    {"8000 Korean characters", [](Note& n) { n.description = repeat("가", 8000); }, kAccepted},
    {"8001 Korean characters", [](Note& n) { n.description = repeat("가", 8001); }, kRejected},
    {"8001 characters counted untrimmed", [](Note& n) { n.description = " " + repeat("a", 8000); }, kRejected},
    {"8000 four-byte characters", [](Note& n) { n.description = repeat("\xF0\x9F\x98\x80", 8000); }, kAccepted},
    {"8000 characters after white space that trimming would drop",
     [](Note& n) { n.description = repeat("a", 7998) + "\n\n"; }, kAccepted},
    // Unicode White_Space, every code point of it, and three look-alikes that are not
    {"only U+0085, U+00A0 and U+1680", [](Note& n) { n.description = "\xC2\x85\xC2\xA0\xE1\x9A\x80"; }, kRejected},
    {"only U+2000 to U+200A",
     [](Note& n) {
       // Clears the sample text so that the description holds only the eleven code points built
       // below.
       n.description.clear();
       // Each code point from U+2000 to U+200A shares the lead bytes E2 80, so only the third byte
       // changes, from 0x80 to 0x8A. Both bounds are char values, so the loop stops after 0x8A
       // whether char is signed or not.
       for (char last = '\x80'; last <= '\x8A'; ++last) n.description += std::string("\xE2\x80") + last;
     },
     kRejected},
    {"only U+2028, U+2029, U+202F, U+205F",
     [](Note& n) { n.description = "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"; }, kRejected},
    {"only vertical tab and form feed", [](Note& n) { n.description = "\v\f"; }, kRejected},
    {"a zero-width space is content", [](Note& n) { n.description = "\xE2\x80\x8B"; }, kAccepted},
    {"a byte-order mark is content", [](Note& n) { n.description = "\xEF\xBB\xBF"; }, kAccepted},
    {"U+180E is content", [](Note& n) { n.description = " \xE1\xA0\x8E "; }, kAccepted},
    // title
    {"empty title", [](Note& n) { n.title.clear(); }, kAccepted},
    {"160 four-byte characters", [](Note& n) { n.title = repeat("\xF0\x9F\x98\x80", 160); }, kAccepted},
    {"161 four-byte characters", [](Note& n) { n.title = repeat("\xF0\x9F\x98\x80", 161); }, kRejected},
    // page
    {"page of just a slash", [](Note& n) { n.page = "/"; }, kAccepted},
    {"empty page", [](Note& n) { n.page.clear(); }, kRejected},
    {"page without the slash", [](Note& n) { n.page = "studio"; }, kRejected},
    {"page with a query", [](Note& n) { n.page = "/studio?tab=1"; }, kRejected},
    {"page with a fragment", [](Note& n) { n.page = "/studio#top"; }, kRejected},
    {"page of 300 bytes", [](Note& n) { n.page = "/" + repeat("a", 299); }, kAccepted},
    {"page of 301 bytes", [](Note& n) { n.page = "/" + repeat("a", 300); }, kRejected},
    {"page of 300 bytes in 102 characters", [](Note& n) { n.page = "/" + repeat("가", 99) + "aa"; }, kAccepted},
    {"page of 301 bytes in 101 characters", [](Note& n) { n.page = "/" + repeat("가", 100); }, kRejected},
    {"page that is a whole URL", [](Note& n) { n.page = "https://quorvel.example/studio"; }, kRejected},
    {"page with a slash second", [](Note& n) { n.page = " /studio"; }, kRejected},
    // workspace
    {"empty workspace", [](Note& n) { n.workspace.clear(); }, kAccepted},
    {"workspace of 100 ASCII bytes", [](Note& n) { n.workspace = repeat("w", 100); }, kAccepted},
    {"workspace of 34 Korean characters", [](Note& n) { n.workspace = repeat("가", 34); }, kRejected},
    // attachments, count
    {"no attachments", [](Note& n) { n.attachments.clear(); }, kAccepted},
    {"five attachments",
     [](Note& n) {
       // Five attachments, each a valid PNG, is the largest count that is still accepted.
       n.attachments.assign(5, {"a.png", png_data()});
     },
     kAccepted},
    {"six valid attachments",
     [](Note& n) {
       // A sixth attachment gives the general kRejected, not an image error, even though every
       // attachment is valid.
       n.attachments.assign(6, {"a.png", png_data()});
     },
     kRejected},
    {"six attachments, all without a comma",
     [](Note& n) {
       // Each of these six attachments would fail the comma check on its own, yet the result is
       // still kRejected. This shows that the count is checked before any attachment's data.
       n.attachments.assign(6, {"a", "x"});
     },
     kRejected},
    {"bad id decides before a bad attachment",
     [](Note& n) {
       // An empty id breaks the id rule.
       n.id.clear();
       // This data has no comma and would give kFormat on its own. The expected kRejected shows
       // that the id is checked before attachments are read.
       set_data(n, "x");
     },
     kRejected},
    // attachment data
    {"jpeg prefix", [](Note& n) { set_data(n, "data:image/jpeg;base64,/9j/4AAQ"); }, kAccepted},
    {"webp prefix", [](Note& n) { set_data(n, "data:image/webp;base64,UklGRg"); }, kAccepted},
    {"gif data URL", [](Note& n) { set_data(n, "data:image/gif;base64,R0lGODlh"); }, kImage},
    {"capitalised png prefix", [](Note& n) { set_data(n, "DATA:IMAGE/PNG;BASE64,iVBORw0KGgo="); }, kImage},
    {"png prefix without base64", [](Note& n) { set_data(n, "data:image/png,iVBORw0KGgo="); }, kImage},
    {"jpg instead of jpeg", [](Note& n) { set_data(n, "data:image/jpg;base64,/9j/4AAQ"); }, kImage},
    {"prefix with a space before the comma", [](Note& n) { set_data(n, "data:image/png;base64 ,iVBO"); }, kImage},
    {"prefix with a leading space", [](Note& n) { set_data(n, " data:image/png;base64,iVBO"); }, kImage},
    {"svg data URL", [](Note& n) { set_data(n, "data:image/svg+xml;base64,PHN2Zz4="); }, kImage},
    {"comma first", [](Note& n) { set_data(n, ",iVBORw0KGgo="); }, kImage},
    {"empty payload", [](Note& n) { set_data(n, "data:image/png;base64,"); }, kImage},
    {"no comma", [](Note& n) { set_data(n, "data:image/png;base64"); }, kFormat},
    {"empty data", [](Note& n) { set_data(n, ""); }, kFormat},
    {"payload of 2,800,000 bytes", [](Note& n) { set_data(n, png_data(std::string(2'800'000, 'A'))); }, kAccepted},
    {"payload of 2,800,001 bytes", [](Note& n) { set_data(n, png_data(std::string(2'800'001, 'A'))); }, kImage},
    {"payload of four equals signs", [](Note& n) { set_data(n, png_data("====")); }, kAccepted},
    {"equals sign anywhere", [](Note& n) { set_data(n, png_data("a=b+c/d")); }, kAccepted},
    {"payload with a dash", [](Note& n) { set_data(n, png_data("ab-c")); }, kImage},
    {"payload with an underscore", [](Note& n) { set_data(n, png_data("ab_c")); }, kImage},
    {"payload with a space", [](Note& n) { set_data(n, png_data("ab c")); }, kImage},
    {"payload with a line break", [](Note& n) { set_data(n, png_data("ab\nc")); }, kImage},
    {"payload with a non-ASCII letter", [](Note& n) { set_data(n, png_data("ab\xC3\xA9")); }, kImage},
    {"payload with a NUL byte", [](Note& n) { set_data(n, png_data(std::string("ab\0c", 4))); }, kImage},
    {"payload of one byte", [](Note& n) { set_data(n, png_data("A")); }, kAccepted},
    {"name too long with a good image after it",
     [](Note& n) {
       // A 641-byte name is one byte over the 640-byte limit and gives kImage. A name fault counts
       // as an image error, not a format error.
       n.attachments[0].name = repeat("a", 641);
       // On its own this data would give kFormat. The expected kImage shows that the first
       // attachment's fault is reported and the second attachment is never reached.
       n.attachments[1].data = "no comma";
     },
     kImage},
    {"second comma belongs to the payload", [](Note& n) { set_data(n, png_data("ab,c")); }, kImage},
    // attachment name
    {"empty name", [](Note& n) { n.attachments[0].name.clear(); }, kAccepted},
    {"name of 640 bytes", [](Note& n) { n.attachments[0].name = repeat("a", 640); }, kAccepted},
    {"name of 641 bytes", [](Note& n) { n.attachments[0].name = repeat("a", 641); }, kImage},
    {"name of 214 Korean characters (642 bytes)", [](Note& n) { n.attachments[0].name = repeat("가", 214); }, kImage},
    // the first failing attachment decides
    {"no comma before a gif",
     [](Note& n) {
       // A missing comma gives kFormat. Once a comma is present, every other data fault gives
       // kImage. These faults are a prefix other than the exact lower-case png, jpeg or webp with
       // ";base64", an empty payload, a payload over 2,800,000 bytes, or any byte outside letters,
       // digits, '+', '/' and '='. A second comma counts as a payload byte, so it also fails.
       n.attachments = {{"a", "x"}, {"b", "data:image/gif;base64,R0"}};
     },
     kFormat},
    {"gif before no comma",
     [](Note& n) {
       // The same two attachments in reverse order. The outcome flips to kImage, so the earlier
       // attachment's fault decides.
       n.attachments = {{"b", "data:image/gif;base64,R0"}, {"a", "x"}};
     },
     kImage},
    {"a bad second attachment", [](Note& n) { n.attachments[1].data = "nope"; }, kFormat},
};

// Rows run in table order, each in its own ScratchDir. A file stored by one row therefore cannot
// satisfy or spoil the next row's filesystem checks.
TEST(SaveFeedbackNote, AppliesEveryRuleInOrder) {
  for (const auto& c : kRuleCases) {
    ScratchDir scratch;
    Note note = sample_note();
    c.change(note);
    // `scratch.notes()` names a subdirectory that ScratchDir never creates. On success,
    // save_feedback_note must create it.
    const auto saved = save_feedback_note(scratch.notes(), note);
    if (c.expected.empty()) {
      ASSERT_TRUE(saved.has_value()) << c.what << ": " << saved.error();
      // The stored note must equal the input exactly. For example, a description ending in "\n\n"
      // keeps its trailing white space, and an upper-case id is not lower-cased.
      EXPECT_EQ(saved->note, note) << c.what;
      EXPECT_EQ(saved->status, "open") << c.what;
      // The file name is the id exactly as given, plus ".json".
      EXPECT_TRUE(std::filesystem::is_regular_file(scratch.notes() / (note.id + ".json"))) << c.what;
    } else {
      ASSERT_FALSE(saved.has_value()) << c.what;
      EXPECT_EQ(saved.error(), c.expected) << c.what;
      // The directory must not exist after a refusal, so every rule must be checked before
      // anything is written.
      EXPECT_FALSE(std::filesystem::exists(scratch.notes())) << c.what << ": a refused note created the directory";
    }
  }
}

TEST(IsNoteId, RefusesNonAsciiEvenAtTheRightLength) {
  // 36 bytes, dashes in place, but "é" takes two of the hex positions.
  EXPECT_FALSE(
      is_note_id("\xC3\xA9"
                 "2a8c4e-1b7d-4e9a-8c2f-0a1b2c3d4e5f"));
  // The sample id is the positive control. It means a check that refused every id would still fail
  // this test.
  EXPECT_TRUE(is_note_id(kNoteId));
}

// The rule table refuses an empty image payload, yet this function accepts "". That emptiness
// check therefore cannot come from this function.
TEST(IsBase64Text, EmptyIsTrue) {
  EXPECT_TRUE(is_base64_text(""));
  // A single byte at or above 0x80 is outside the base64 alphabet.
  EXPECT_FALSE(is_base64_text("\x80"));
}

}  // namespace
}  // namespace quorvel::testing
