#include "platform/gtk/page_pieces.h"

#include <algorithm>
#include <utility>

namespace quorvel::gtk {

std::string PagePieces::new_id() { return std::to_string(++last_id_); }

Status PagePieces::admits(const std::string& command, const std::string& origin, const PieceHead& piece) {
  if (piece.call.empty()) {
    if (piece.index != 0) return fail("Refused a page message piece without its call");
    if (piece.last) return fail("Refused a page message piece: a message in one piece is sent whole");
    // Every unit of the page's text takes at least a byte here.
    if (piece.length > kMaxHeldPageBytes) return fail(std::string(kMessageTooLong));
    return {};
  }
  const auto found = calls_.find(piece.call);
  if (found == calls_.end()) return fail("Refused a page message piece of an unknown call");
  const Call& call = found->second;
  if (piece.index != call.next || command != call.command || origin != call.origin) {
    call_bytes_ -= call.room;
    calls_.erase(found);
    return fail("Refused a page message piece out of order");
  }
  return {};
}

Result<PagePieces::Added> PagePieces::add(const std::string& command, const std::string& origin, const PieceHead& piece,
                                          std::string text) {
  if (auto admitted = admits(command, origin, piece); !admitted) return fail(std::move(admitted.error()));
  if (piece.call.empty()) {
    if (text.size() > kMaxHeldPageBytes) return fail(std::string(kMessageTooLong));
    // Room for the most bytes the text's units can take (three each, which
    // also covers a pair's four), so that no later piece moves the whole text
    // on the window's thread. It is charged now, whether or not the pieces
    // ever fill it.
    const std::size_t room = std::max<std::size_t>(
        std::min<std::uint64_t>(piece.length * 3, kMaxHeldPageBytes), text.size());
    if (calls_.size() >= kMaxHeldPageCalls || call_bytes_ + room > kMaxHeldPageBytes) {
      return fail(std::string(kTooManyUnfinished));
    }
    const std::string id = new_id();
    call_bytes_ += room;
    std::string whole;
    whole.reserve(room);
    whole += text;
    calls_.emplace(id, Call{command, origin, 1, std::move(whole), room});
    return Added{id, std::nullopt};
  }
  const auto found = calls_.find(piece.call);
  Call& call = found->second;
  const auto drop = [&] {
    call_bytes_ -= call.room;
    calls_.erase(found);
  };
  const std::size_t size = call.text.size() + text.size();
  if (size > kMaxHeldPageBytes) {
    drop();
    return fail(std::string(kMessageTooLong));
  }
  if (size > call.room) {
    // The page named a shorter text than it sends: the room grows as a
    // string's would, and is charged before it is taken.
    const std::size_t room = std::min(std::max(size, 2 * call.room), kMaxHeldPageBytes);
    if (call_bytes_ - call.room + room > kMaxHeldPageBytes) {
      drop();
      return fail(std::string(kTooManyUnfinished));
    }
    call_bytes_ += room - call.room;
    call.room = room;
    call.text.reserve(room);
  }
  call.text += text;
  ++call.next;
  if (!piece.last) return Added{piece.call, std::nullopt};
  std::string whole = std::move(call.text);
  call_bytes_ -= call.room;
  calls_.erase(found);
  return Added{piece.call, std::move(whole)};
}

std::optional<PagePieces::Held> PagePieces::hold_answer(std::string text) {
  if (text.size() <= kAnswerPieceBytes || answer_bytes_ + text.size() > kMaxHeldAnswerBytes) return std::nullopt;
  Answer answer;
  // Cut before a byte that starts a character: each piece is text of its own.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(start + kAnswerPieceBytes, text.size());
    while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    answer.ends.push_back(end);
    start = end;
  }
  const std::string id = new_id();
  const std::size_t pieces = answer.ends.size();
  answer_bytes_ += text.size();
  answer.text = std::move(text);
  answers_.emplace(id, std::move(answer));
  return Held{id, pieces};
}

Result<std::string> PagePieces::answer_piece(const std::string& id, std::uint64_t index) {
  const auto found = answers_.find(id);
  if (found == answers_.end()) return fail("Refused a request for a piece of an unknown answer");
  Answer& answer = found->second;
  if (index != answer.next) {
    answer_bytes_ -= answer.text.size();
    answers_.erase(found);
    return fail("Refused a request for an answer piece out of order");
  }
  const std::size_t start = index == 0 ? 0 : answer.ends[index - 1];
  std::string piece = answer.text.substr(start, answer.ends[index] - start);
  if (++answer.next == answer.ends.size()) {
    answer_bytes_ -= answer.text.size();
    answers_.erase(found);
  }
  return piece;
}

void PagePieces::clear() {
  calls_.clear();
  answers_.clear();
  call_bytes_ = 0;
  answer_bytes_ = 0;
}

}  // namespace quorvel::gtk
