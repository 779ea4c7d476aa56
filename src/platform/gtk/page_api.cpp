/*
 * Makes the per-process page key and the script that gives the top frame its invoke function. It
 * also reads the head of each message that script posts. The key from new_page_key is written into
 * page_api_script's text and compared by read_page_message on every arrival. A head whose key,
 * command, origin or piece fields differ from the shape the script writes is refused. Piece and
 * answer fields come back in PageMessage.piece or PageMessage.fetch for the caller to act on.
 */
#include "platform/gtk/page_api.h"

#include <sodium.h>

#include <stdexcept>
#include <utility>

#include "platform/arg_decoding.h"
#include "platform/json_surrogates.h"

namespace quorvel::gtk {

std::string new_page_key() {
  // sodium_init returns 0 on its first success and 1 once already started, so calling it for every
  // key is harmless. Only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  unsigned char bytes[32];
  // 32 random bytes become 64 lowercase hex digits. sodium_bin2hex also writes the terminating
  // null, hence the buffer of 65.
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  // The char array becomes a std::string up to that null.
  return hex;
}

// The handler name, the key and the limits are spliced into the raw string, so the script checks
// the same numbers as the C++ side: kPagePieceUnits, kMaxCommandUnits and kMaxArgNesting + 1. The
// key sits between double quotes as is; a key from new_page_key holds hex digits only, so no quote
// can end it. Piece cutting example, with 65536 units per piece and a 70000-unit text: the first
// end is 65536. If unit 65535 is a high surrogate, the end drops to 65535, so the whole pair
// travels in the second piece.
std::string page_api_script(std::string_view key) {
  // Everything the calls use is taken here, before any page script runs, and
  // the key is only ever written into text handed to the captured post: a page
  // may replace any builtin or prototype member afterwards (postMessage, JSON,
  // Array and Object members, accessors, toJSON) and still never be handed the
  // key. The arguments are written as JSON text here, in the page's own
  // process, so that the window's thread only takes that text on, however
  // large it is; a long text goes in pieces, each a keyed message. Answers
  // arrive as JSON text (a long one fetched in pieces) and failures as their
  // message.
  // WebKit's own copy of a posted value ends the page's web process when the
  // value nests some tens of thousands of levels deep, so such arguments are
  // refused here, by the rule the shell applies to what arrives.
  return R"JS((() => {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__QUORVEL__")) return;
  const channel = window.webkit.messageHandlers.)JS" +
         std::string(kMessageHandlerName) + R"JS(;
  const post = channel.postMessage.bind(channel);
  const call = Function.prototype.call.bind(Function.prototype.call);
  const then = Promise.prototype.then;
  const reject = Promise.reject.bind(Promise);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const values = Object.values;
  const isView = ArrayBuffer.isView;
  const toText = String;
  const codeAt = String.prototype.charCodeAt;
  const slice = String.prototype.slice;
  const ErrorType = Error;
  const key = ")JS" +
         std::string(key) + R"JS(";
  // Read before the page runs: a message from this document names it even once
  // the view has moved on to another one.
  const origin = location.origin;
  const limit = )JS" +
         std::to_string(kMaxArgNesting + 1) + R"JS(;
  const pieceUnits = )JS" +
         std::to_string(kPagePieceUnits) + R"JS(;
  const commandUnits = )JS" +
         std::to_string(kMaxCommandUnits) + R"JS(;
  // A linked stack of object literals: array writes would pass through
  // whatever the page has put on Array.prototype.
  const tooDeep = (value) => {
    let pending = { value, depth: 1, next: null };
    while (pending !== null) {
      const { value: current, depth } = pending;
      pending = pending.next;
      if (depth > limit) return true;
      if (isView(current)) continue;
      const children = values(current);
      for (let i = 0; i < children.length; i++) {
        const child = children[i];
        if (child !== null && typeof child === "object") pending = { value: child, depth: depth + 1, next: pending };
      }
    }
    return false;
  };
  // Only strings are written here: JSON.stringify looks for toJSON on objects alone.
  const headOf = (name) => "{\"key\":\"" + key + "\",\"origin\":" + stringify(origin) + ",\"command\":" +
    stringify(name) + "}";
  const pieceHead = (name, id, index, last, length) => "{\"key\":\"" + key + "\",\"origin\":" + stringify(origin) +
    ",\"command\":" + stringify(name) + ",\"call\":" + stringify(id) + ",\"piece\":" + index + ",\"last\":" +
    (last ? "true" : "false") + ",\"length\":" + length + "}";
  const answerHead = (name, id, index) => "{\"key\":\"" + key + "\",\"origin\":" + stringify(origin) +
    ",\"command\":" + stringify(name) + ",\"answer\":" + stringify(id) + ",\"piece\":" + index + "}";
  const failed = (failure) => reject(failure instanceof ErrorType ? failure.message : toText(failure));
  const ignore = () => undefined;
  // The window takes a posted text on in one go, however long: long arguments
  // go in pieces, each waiting for the one before, and never cut a character
  // in two. The first piece's answer is the call's id for the others; the
  // last piece's is the command's answer.
  const postPieces = async (name, text) => {
    let id = "";
    for (let start = 0, index = 0; ; index++) {
      let end = start + pieceUnits;
      if (end >= text.length) {
        end = text.length;
      } else {
        const unit = call(codeAt, text, end - 1);
        if (unit >= 0xd800 && unit <= 0xdbff) end--;
      }
      const last = end === text.length;
      const head = pieceHead(name, id, index, last, text.length);
      const posted = post({ head, args: call(slice, text, start, end) });
      if (last) return { __proto__: null, answer: posted };
      id = await posted;
      start = end;
    }
  };
  // A call joins the shell's line when its last piece arrives. Calls made
  // while a long one is still being posted wait for it, so that they arrive
  // in the order they were made, as single messages do. The answer's promise
  // travels in a box without a prototype: a promise looks for a `then` on
  // what it is resolved with, and the page may have put one on Object.prototype.
  let sending = null;
  const send = (name, text) => {
    if (sending === null && text.length <= pieceUnits) return post({ head: headOf(name), args: text });
    const before = sending;
    const sent = (async () => {
      if (before !== null) await before.done;
      return text.length <= pieceUnits ? { __proto__: null, answer: post({ head: headOf(name), args: text }) } :
        await postPieces(name, text);
    })();
    const turn = { done: call(then, sent, ignore, ignore) };
    sending = turn;
    call(then, turn.done, () => { if (sending === turn) sending = null; });
    return call(then, sent, (box) => box.answer);
  };
  // A long answer comes as {answer: <id>, pieces: <count>}, its text fetched
  // piece by piece.
  const fetchPieces = async (name, held) => {
    let text = "";
    for (let index = 0; index < held.pieces; index++) {
      text += await post({ head: answerHead(name, held.answer, index), args: "" });
    }
    return text;
  };
  const invoke = (command, args) => {
    const name = toText(command);
    // No command has a longer name. The window refuses one without naming it
    // back; the page is given the access table's refusal here.
    if (name.length > commandUnits) return reject("Command " + name + " not allowed by ACL");
    if (args !== null && typeof args === "object" && tooDeep(args)) {
      return reject("invalid args for command " + name + ": )JS" +
         nested_too_deep() + R"JS(");
    }
    let text;
    try {
      text = args === undefined ? "null" : stringify(args);
    } catch (failure) {
      text = undefined;
    }
    if (typeof text !== "string") return reject(")JS" +
         std::string(kMalformedPageMessage) + R"JS(");
    return call(then, send(name, text),
      (answer) => typeof answer === "string" ? parse(answer) : call(then, fetchPieces(name, answer), parse, failed),
      failed,
    );
  };
  Object.defineProperty(window, "__QUORVEL__", { value: Object.freeze({ invoke }) });
})();
)JS";
}

namespace {

// Units of the page's own text: a character beyond the first plane took two.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const char byte : text) {
    const auto b = static_cast<unsigned char>(byte);
    // Each byte that is not a continuation byte (10xxxxxx) starts a character. A lead byte of 0xF0
    // or more starts a code point above U+FFFF, which UTF-16 writes as a surrogate pair, so it
    // counts two. Example: bytes 61, E2 82 AC, F0 9F 98 80 give 1 + 1 + 2 = 4 units.
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

Result<PageMessage> read_page_message(std::string head, std::string_view key) {
  // Done on the text before parsing, so a name or origin holding half a pair, which the page's
  // stringify writes as an escape, is read as text.
  replace_lone_surrogate_escapes(head);
  // With exceptions turned off, bad JSON gives a discarded value instead of a throw. Together with
  // the object check, any head that is not a JSON object gets the same refusal.
  Json message = Json::parse(head, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail(std::string(kMalformedPageMessage));
  const auto given = message.find("key");
  const auto matches = [&](const std::string& text) {
    // The length is compared first, then the bytes with sodium_memcmp. Its running time does not
    // depend on where the first differing byte lies.
    return text.size() == key.size() && sodium_memcmp(text.data(), key.data(), key.size()) == 0;
  };
  // A missing key, one that is not a string and a wrong key all get the same refusal.
  if (given == message.end() || !given->is_string() || !matches(given->get<std::string>())) {
    return fail(std::string(kMessageWithoutKey));
  }
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return fail("Refused a page message without a command");
  // args stays empty: only the head is read here, and the arguments' text is not part of it.
  PageMessage read{command->get<std::string>(), "", "", std::nullopt, std::nullopt};
  // Measured in UTF-16 units, as invoke measures name.length. A 64-unit name passes both sides; a
  // 65-unit one the page refuses before posting, and this refuses it should it come anyway.
  if (utf16_units(read.command) > kMaxCommandUnits) return fail(std::string(kOverLongCommand));
  // A missing origin leaves the field empty and is accepted. Only an origin that is present but
  // not text is refused.
  if (const auto origin = message.find("origin"); origin != message.end()) {
    if (!origin->is_string()) return fail("Refused a page message without its document's origin");
    read.origin = origin->get<std::string>();
  }
  const auto index = message.find("piece");
  // No piece field means a message sent whole, with its command and origin only.
  if (index == message.end()) return read;
  // Only non-negative whole numbers pass, so the index below can be read as a uint64.
  if (!index->is_number_unsigned()) return fail(std::string(kMalformedPiece));
  // An answer field makes this a fetch of a held answer's piece; call, last and length are then
  // not looked at.
  if (const auto answer = message.find("answer"); answer != message.end()) {
    if (!answer->is_string()) return fail(std::string(kMalformedPiece));
    read.fetch = AnswerFetch{answer->get<std::string>(), index->get<std::uint64_t>()};
    return read;
  }
  const auto call = message.find("call");
  const auto last = message.find("last");
  // A piece of arguments needs both its call id and its last flag. The first piece's id is the
  // empty text the page writes before it has one.
  if (call == message.end() || !call->is_string() || last == message.end() || !last->is_boolean()) {
    return fail(std::string(kMalformedPiece));
  }
  read.piece = PieceHead{call->get<std::string>(), index->get<std::uint64_t>(), last->get<bool>(), 0};
  // The length is optional; when missing it stays 0.
  if (const auto length = message.find("length"); length != message.end()) {
    if (!length->is_number_unsigned()) return fail(std::string(kMalformedPiece));
    read.piece->length = length->get<std::uint64_t>();
  }
  return read;
}

}  // namespace quorvel::gtk
