#include "platform/gtk/page_api.h"

#include <sodium.h>

#include <stdexcept>
#include <utility>

#include "platform/arg_decoding.h"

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
  // The handler is captured before any page script runs, so a page cannot
  // swap it; answers arrive as JSON text and failures as their message.
  // WebKit's own copy of a posted value ends the page's web process when the
  // value nests some tens of thousands of levels deep, so such arguments are
  // refused here, by the rule the shell applies to what arrives.
  return R"JS((() => {
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__QUORVEL__")) return;
  const key = ")JS" + std::string(key) + R"JS(";
  const channel = window.webkit.messageHandlers.)JS" + kMessageHandlerName + R"JS(;
  const limit = )JS" + std::to_string(kMaxArgNesting + 1) + R"JS(;
  const tooDeep = (value) => {
    const pending = [[value, 1]];
    while (pending.length > 0) {
      const [current, depth] = pending.pop();
      if (depth > limit) return true;
      if (ArrayBuffer.isView(current)) continue;
      for (const child of Object.values(current)) {
        if (child !== null && typeof child === "object") pending.push([child, depth + 1]);
      }
    }
    return false;
  };
  const invoke = (command, args) => {
    const name = String(command);
    if (args !== null && typeof args === "object" && tooDeep(args)) {
      return Promise.reject("invalid args for command " + name + ": )JS" + nested_too_deep() + R"JS(");
    }
    return channel.postMessage({ key, command: name, args: args === undefined ? null : args }).then(
      (answer) => JSON.parse(answer),
      (failure) => Promise.reject(failure instanceof Error ? failure.message : String(failure)),
    );
  };
  Object.defineProperty(window, "__QUORVEL__", { value: Object.freeze({ invoke }) });
})();
)JS";
}

Result<PageMessage> read_page_message(std::string_view json, std::string_view key) {
  // The parser keeps its own stack, so any depth is read safely; copying is what recurses.
  Json message = Json::parse(json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail("Refused a malformed page message");
  const auto given = message.find("key");
  const auto matches = [&](const std::string& text) {
    return text.size() == key.size() && sodium_memcmp(text.data(), key.data(), key.size()) == 0;
  };
  if (given == message.end() || !given->is_string() || !matches(given->get<std::string>())) {
    return fail("Refused a page message without the page key");
  }
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return fail("Refused a page message without a command");
  PageMessage read{command->get<std::string>(), Json::object()};
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail("invalid args for command " + read.command + ": expected an object");
    if (nested_deeper_than(*args, kMaxArgNesting + 1)) {
      return fail("invalid args for command " + read.command + ": " + nested_too_deep());
    }
    read.args = std::move(*args);
  }
  return read;
}

}  // namespace quorvel::gtk
