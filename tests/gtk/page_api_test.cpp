#include "platform/gtk/page_api.h"
#include "platform/gtk/page_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::gtk {
namespace {

TEST(PageMessages, OnlyWellFormedHeadsWithTheKeyAreRead) {
  const std::string key = "k1";
  struct Case {
    const char* head;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {R"({"key":"k1","command":"app_info"})", nullptr},
      {R"({"command":"app_info"})", "Refused a page message without the page key"},
      {R"({"key":"k2","command":"app_info"})", "Refused a page message without the page key"},
      {R"({"key":"k","command":"app_info"})", "Refused a page message without the page key"},
      {R"({"key":1,"command":"app_info"})", "Refused a page message without the page key"},
      {R"({"key":"k1"})", "Refused a page message without a command"},
      {R"({"key":"k1","command":7})", "Refused a page message without a command"},
      {R"(["k1","app_info"])", "Refused a malformed page message"},
      {"not json", "Refused a malformed page message"},
  };
  for (const auto& c : cases) {
    const auto read = read_page_message(c.head, key);
    if (c.error) {
      ASSERT_FALSE(read) << c.head;
      EXPECT_EQ(read.error(), c.error) << c.head;
    } else {
      ASSERT_TRUE(read) << c.head << ": " << read.error();
      EXPECT_EQ(read->command, "app_info");
    }
  }
}

// The origin is the shell's to compare with the document the view shows; a
// message that names none is never that document's.
TEST(PageMessages, TheSendersOriginIsReadAsGivenAndMustBeText) {
  const auto read = read_page_message(R"({"key":"k1","origin":"https://app.quorvel.kr","command":"x"})", "k1");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->origin, "https://app.quorvel.kr");
  const auto absent = read_page_message(R"({"key":"k1","command":"x"})", "k1");
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_EQ(absent->origin, "");
  for (const char* json :
       {R"({"key":"k1","origin":null,"command":"x"})", R"({"key":"k1","origin":["o"],"command":"x"})"}) {
    const auto refused = read_page_message(json, "k1");
    ASSERT_FALSE(refused) << json;
    EXPECT_EQ(refused.error(), "Refused a page message without its document's origin");
  }
}

// A command name cut inside a surrogate pair is an ordinary page string.
TEST(PageMessages, ALoneSurrogateInTheCommandIsReadAsTheReplacementCharacter) {
  const auto command = read_page_message(R"({"key":"k1","command":"app_\udc00info"})", "k1");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(command->command, "app_\xEF\xBF\xBDinfo");
}

// Names are counted in the units the page wrote them in, as the page API
// counts them: a character beyond the first plane is two, a lone surrogate one.
TEST(PageMessages, ACommandNameOfMoreThan64UnitsIsRefused) {
  struct Case {
    std::string name;
    bool read;
  };
  std::string accents64, emoji32, lone65;
  for (int i = 0; i < 64; ++i) accents64 += "\xC3\xA9";
  for (int i = 0; i < 32; ++i) emoji32 += "\\ud83d\\ude00";
  const std::string emoji33 = emoji32 + "\\ud83d\\ude00";
  for (int i = 0; i < 65; ++i) lone65 += "\\udc00";
  const Case cases[] = {
      {std::string(64, 'n'), true},
      {std::string(65, 'n'), false},
      {accents64, true},
      {emoji32, true},
      {emoji33, false},
      {lone65, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_page_message(R"({"key":"k1","command":")" + c.name + "\"}", "k1");
    if (c.read) {
      EXPECT_TRUE(read) << read.error();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), kOverLongCommand);
    }
  }
  // Without the key, the name is nobody's to judge.
  EXPECT_EQ(read_page_message(R"({"command":")" + std::string(65, 'n') + "\"}", "k1").error(), kMessageWithoutKey);
}

TEST(PageKeys, AreRandomPerCallAndOnlyInsideTheScript) {
  const std::string first = new_page_key();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, new_page_key());
  const std::string script = page_api_script(first);
  EXPECT_NE(script.find(first), std::string::npos);
  EXPECT_NE(script.find("window.top !== window"), std::string::npos);
  EXPECT_NE(script.find("__QUORVEL__"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::gtk

namespace quorvel::gtk {
namespace {

// An answer piece is text of its own: a cut never falls inside a character.
TEST(PagePieceCuts, AnswersAreCutBetweenCharacters) {
  for (const std::string character : {"\xC3\xA9", "\xED\x95\x9C", "\xF0\x9F\x98\x80"}) {
    for (std::size_t shift = 0; shift < character.size(); ++shift) {
      std::string text(kAnswerPieceBytes - shift, 'a');
      for (int i = 0; i < 3; ++i) text += character;
      text += std::string(kAnswerPieceBytes, 'b');
      PagePieces pieces;
      const auto held = pieces.hold_answer(text);
      ASSERT_TRUE(held);
      std::string joined;
      for (std::size_t index = 0; index < held->pieces; ++index) {
        const auto piece = pieces.answer_piece(held->answer, index);
        ASSERT_TRUE(piece) << piece.error();
        ASSERT_LE(piece->size(), kAnswerPieceBytes);
        ASSERT_NE(static_cast<unsigned char>(piece->front()) & 0xC0, 0x80) << "piece " << index;
        joined += *piece;
      }
      EXPECT_TRUE(joined == text);
      EXPECT_EQ(pieces.held_bytes(), 0u);
    }
  }
  PagePieces pieces;
  EXPECT_FALSE(pieces.hold_answer(std::string(kAnswerPieceBytes, 'a'))) << "a short answer goes whole";
}

TEST(PagePieceCuts, APageHoldsOnlySoManyCallsUnderWay) {
  PagePieces pieces;
  for (std::size_t i = 0; i < kMaxHeldPageCalls; ++i) ASSERT_TRUE(pieces.add("c", "o", {"", 0, false}, "{"));
  const auto refused = pieces.add("c", "o", {"", 0, false}, "{");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Refused a page message piece: the page holds too many unfinished messages");
  pieces.clear();
  EXPECT_EQ(pieces.held_bytes(), 0u);
  EXPECT_TRUE(pieces.add("c", "o", {"", 0, false}, "{"));
}

// The room a call's first piece asks for is the view's from that piece on: a
// page cannot have many calls each keep room for a long text, nor one call
// keep more than the view holds.
TEST(PagePieceCuts, TheRoomACallAsksForCountsAgainstTheViewsBound) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Case {
    const char* what;
    std::vector<std::uint64_t> lengths;  // units named by each call's first piece, in turn
    std::size_t started;                 // calls taken on before the first refusal
    std::string_view refusal;
  };
  const Case cases[] = {
      {"one long call fills the bound", {100 * kMiB, 1}, 1, kTooManyUnfinished},
      {"short calls fit beside each other", {10 * kMiB, 10 * kMiB, 10 * kMiB}, 3, ""},
      {"room for three bytes a unit is kept", {50 * kMiB, 40 * kMiB}, 1, kTooManyUnfinished},
      {"a text longer than the bound", {257 * kMiB}, 0, kMessageTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PagePieces pieces;
    std::size_t started = 0;
    std::string refusal;
    for (const auto length : c.lengths) {
      const auto added = pieces.add("c", "o", {"", 0, false, length}, "{");
      if (!added) {
        refusal = added.error();
        break;
      }
      ++started;
    }
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_LE(pieces.held_bytes(), kMaxHeldPageBytes);
  }
}

// A page that names a shorter text than it sends is charged as its text grows,
// and its call is dropped once the text passes the bound.
TEST(PagePieceCuts, ACallLongerThanItSaidIsChargedAndDroppedAtTheBound) {
  PagePieces pieces;
  const std::string piece(kPagePieceUnits, 'x');
  auto added = pieces.add("c", "o", {"", 0, false, 1}, piece);
  ASSERT_TRUE(added);
  const std::string call = added->call;
  std::uint64_t index = 1;
  for (; index * piece.size() < kMaxHeldPageBytes; ++index) {
    added = pieces.add("c", "o", {call, index, false, 1}, piece);
    ASSERT_TRUE(added) << "piece " << index << ": " << added.error();
    ASSERT_GE(pieces.held_bytes(), (index + 1) * piece.size());
    ASSERT_LE(pieces.held_bytes(), kMaxHeldPageBytes);
  }
  added = pieces.add("c", "o", {call, index, true, 1}, "x");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), kMessageTooLong);
  EXPECT_EQ(pieces.held_bytes(), 0u);
  EXPECT_EQ(pieces.add("c", "o", {call, index + 1, true, 1}, "}").error(),
            "Refused a page message piece of an unknown call");
}

}  // namespace
}  // namespace quorvel::gtk
