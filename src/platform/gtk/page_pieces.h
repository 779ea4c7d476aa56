#pragma once

// Large texts cross the page channel in pieces: WebKit hands a posted string
// or an answer over on the window's thread whole, and a text of megabytes
// holds the window for as long as that takes. The page API posts long
// arguments in pieces, each a keyed message of its own, and fetches long
// answers the same way; this is where a view keeps the pieces in between.
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace quorvel::gtk {

// The most an answer piece holds, in bytes (a piece never cuts a character).
inline constexpr std::size_t kAnswerPieceBytes = 128 * 1024;
// The most a page piece holds, in UTF-16 units of the page's text.
inline constexpr std::size_t kPagePieceUnits = 64 * 1024;

// What one view may hold for its document at once. A page that starts more,
// or never fetches its answers, is refused or answered whole instead. The
// room kept for a call's whole text counts from its first piece on.
inline constexpr std::size_t kMaxHeldPageBytes = 256u * 1024 * 1024;
inline constexpr std::size_t kMaxHeldPageCalls = 16;
inline constexpr std::size_t kMaxHeldAnswerBytes = 256u * 1024 * 1024;

inline constexpr std::string_view kTooManyUnfinished =
    "Refused a page message piece: the page holds too many unfinished messages";
inline constexpr std::string_view kMessageTooLong =
    "Refused a page message longer than the 256 MiB a view holds of its page's messages";

// A piece of a call's arguments, as its head names it. The first piece has no
// call id yet: the view gives one in its answer, and the later pieces carry it.
struct PieceHead {
  std::string call;
  std::uint64_t index = 0;
  bool last = false;
  // The whole text's length in UTF-16 units, as the page gives it: room for
  // the pieces is made once, rather than the text copied whole as it grows.
  std::uint64_t length = 0;
};

// A request for a piece of an answer the view holds.
struct AnswerFetch {
  std::string answer;
  std::uint64_t index = 0;
};

class PagePieces {
 public:
  // A piece taken on: before the last, the call's id for the next one; the
  // last brings the whole text. A refused piece ends its call.
  struct Added {
    std::string call;
    std::optional<std::string> whole;
  };
  Result<Added> add(const std::string& command, const std::string& origin, const PieceHead& piece, std::string text);
  // Whether a piece may be taken on, judged by its head alone, before its text
  // is copied: a later piece continues a call under way, in order. A piece
  // that names a call and does not continue it ends that call.
  Status admits(const std::string& command, const std::string& origin, const PieceHead& piece);

  // Keeps an answer to be fetched in pieces; none when it is short enough to
  // go whole, or when the view holds too much already.
  struct Held {
    std::string answer;
    std::size_t pieces = 0;
  };
  std::optional<Held> hold_answer(std::string text);
  // Piece `index` of a held answer, fetched in order; the last one lets it go.
  Result<std::string> answer_piece(const std::string& answer, std::uint64_t index);

  // The view's document is gone: nobody will finish or fetch what it left.
  void clear();
  std::size_t held_bytes() const { return call_bytes_ + answer_bytes_; }

 private:
  struct Call {
    std::string command;
    std::string origin;
    std::uint64_t next = 0;
    std::string text;
    // What the call is charged: the room reserved for its text.
    std::size_t room = 0;
  };
  struct Answer {
    std::string text;
    std::vector<std::size_t> ends;
    std::size_t next = 0;
  };
  std::string new_id();

  std::uint64_t last_id_ = 0;
  std::map<std::string, Call> calls_;
  std::map<std::string, Answer> answers_;
  std::size_t call_bytes_ = 0;
  std::size_t answer_bytes_ = 0;
};

}  // namespace quorvel::gtk
