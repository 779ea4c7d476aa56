#include "platform/gtk/page_api.h"

#include <sodium.h>

#include <stdexcept>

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
  return R"JS((() => {
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__QUORVEL__")) return;
  const key = ")JS" + std::string(key) + R"JS(";
  const channel = window.webkit.messageHandlers.)JS" + kMessageHandlerName + R"JS(;
  const invoke = (command, args) =>
    channel.postMessage({ key, command: String(command), args: args === undefined ? null : args }).then(
      (answer) => JSON.parse(answer),
      (failure) => Promise.reject(failure instanceof Error ? failure.message : String(failure)),
    );
  Object.defineProperty(window, "__QUORVEL__", { value: Object.freeze({ invoke }) });
})();
)JS";
}

Result<PageMessage> read_page_message(std::string_view json, std::string_view key) {
  const Json message = Json::parse(json, nullptr, false);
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
    read.args = *args;
  }
  return read;
}

}  // namespace quorvel::gtk
