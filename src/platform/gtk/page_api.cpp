#include "platform/gtk/page_api.h"

#include <sodium.h>

#include <stdexcept>
#include <utility>

#include "platform/arg_decoding.h"
#include "platform/json_surrogates.h"

namespace quorvel::gtk {

std::string new_page_key() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

std::string page_api_script(std::string_view key) {
  // Everything the calls use is taken here, before any page script runs, and
  // the key is only ever written into text handed to the captured post: a page
  // may replace any builtin or prototype member afterwards (postMessage, JSON,
  // Array and Object members, accessors, toJSON) and still never be handed the
  // key. The arguments are written as JSON text here, in the page's own
  // process, so that the window's thread only takes that text on, however
  // large it is. Answers arrive as JSON text and failures as their message.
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
  const ErrorType = Error;
  const key = ")JS" +
         std::string(key) + R"JS(";
  // Read before the page runs: a message from this document names it even once
  // the view has moved on to another one.
  const origin = location.origin;
  const limit = )JS" +
         std::to_string(kMaxArgNesting + 1) + R"JS(;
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
  const invoke = (command, args) => {
    const name = toText(command);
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
    return call(then, post({ head: headOf(name), args: text }),
      (answer) => parse(answer),
      (failure) => reject(failure instanceof ErrorType ? failure.message : toText(failure)),
    );
  };
  Object.defineProperty(window, "__QUORVEL__", { value: Object.freeze({ invoke }) });
})();
)JS";
}

Result<PageMessage> read_page_message(std::string head, std::string_view key) {
  replace_lone_surrogate_escapes(head);
  Json message = Json::parse(head, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail(std::string(kMalformedPageMessage));
  const auto given = message.find("key");
  const auto matches = [&](const std::string& text) {
    return text.size() == key.size() && sodium_memcmp(text.data(), key.data(), key.size()) == 0;
  };
  if (given == message.end() || !given->is_string() || !matches(given->get<std::string>())) {
    return fail(std::string(kMessageWithoutKey));
  }
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return fail("Refused a page message without a command");
  PageMessage read{command->get<std::string>(), "", ""};
  if (const auto origin = message.find("origin"); origin != message.end()) {
    if (!origin->is_string()) return fail("Refused a page message without its document's origin");
    read.origin = origin->get<std::string>();
  }
  return read;
}

}  // namespace quorvel::gtk
