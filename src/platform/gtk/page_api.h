#pragma once

// The page API object the shell injects into the top frame of every web view
// (`window.__QUORVEL__.invoke(command, args)`), and the reading of the
// messages it sends. Every message carries this process's random key; the
// key lives only inside the injected script, so a frame without the script
// (a sub-frame, another world) cannot make a call.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"
#include "platform/gtk/page_pieces.h"
#include "platform/result.h"

namespace quorvel::gtk {

inline constexpr const char* kMessageHandlerName = "quorvel";
// No command is named by more units than this; the page API refuses a longer
// name as the access table would, without posting it, and the window refuses
// one that comes all the same.
inline constexpr std::size_t kMaxCommandUnits = 64;

// 64 hex digits from the system's random source.
std::string new_page_key();

std::string page_api_script(std::string_view key);

// A page message as the page API posts it: an object whose `head` is the
// JSON text {"key": <the key>, "origin": <text>, "command": <text>} and whose
// `args` is the arguments' JSON text, written by the page, so that the UI
// thread only takes it on, however large it is.
struct PageMessage {
  std::string command;
  // The origin of the document that sent the message, as the page API read it
  // when the document started; empty when the message carries none.
  std::string origin;
  // The arguments as the page wrote them, not read yet; for a piece, its part.
  std::string args;
  // Set when the message is a piece of a long call's arguments.
  std::optional<PieceHead> piece;
  // Set when the message asks for a piece of a long answer.
  std::optional<AnswerFetch> fetch;
};

// The longest head the page API writes: the key, the document's origin, a
// command name whose every unit JSON writes as a six-letter escape, and a
// piece's call id and numbers, with room to spare. A longer one is refused
// before its text is copied.
inline constexpr std::size_t kMaxHeadUnits = 4096;
inline constexpr std::string_view kOverLongHead = "Refused a page message whose head is longer than 4096 units";
inline constexpr std::string_view kOverLongCommand =
    "Refused a page message whose command name is longer than 64 units";

inline constexpr std::string_view kMessageWithoutKey = "Refused a page message without the page key";
inline constexpr std::string_view kMalformedPiece = "Refused a malformed page message piece";

// Refuses a head that is anything but {"key": <the key>, "origin": <text|absent>,
// "command": <text>}, with, for a piece of arguments, "call": <text>, "piece":
// <index>, "last": <bool>, "length": <units|absent>, or, for a piece of an
// answer, "answer": <text>, "piece": <index>. Half of a surrogate pair is read
// as U+FFFD.
Result<PageMessage> read_page_message(std::string head, std::string_view key);

}  // namespace quorvel::gtk
