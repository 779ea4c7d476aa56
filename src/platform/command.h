#pragma once

// A page-to-native call as the shell hands it to the dispatcher, and the reply
// channel that takes exactly one answer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/shell.h"

namespace quorvel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A resolved answer is serialised JSON text, so records may keep their own
// member order (an ordered_json dumped) while plain objects keep byte order.
struct JsonText {
  std::string text;
};

using CommandAnswer = std::expected<JsonText, std::string>;

// Text that is not valid UTF-8 (a file name, say) is sent with U+FFFD in place
// of the bad bytes; throwing here would leave the call unanswered.
inline CommandAnswer answer_json(const Json& value) {
  return JsonText{value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}
inline CommandAnswer answer_json(const OrderedJson& value) {
  return JsonText{value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)};
}

// Answers exactly once. Copies share one channel; the first answer wins and
// later ones are dropped. If every copy is gone before anyone answered, the
// call is rejected so the page never waits forever.
class Reply {
 public:
  using Sink = std::function<void(CommandAnswer)>;

  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  bool answer(CommandAnswer answer) const {
    if (!state_ || state_->answered.exchange(true)) return false;
    auto sink = std::move(state_->sink);
    if (sink) sink(std::move(answer));
    return true;
  }
  bool resolve(const Json& value) const { return answer(answer_json(value)); }
  bool resolve(const OrderedJson& value) const { return answer(answer_json(value)); }
  bool reject(std::string message) const { return answer(std::unexpected(std::move(message))); }
  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    ~State() {
      if (!answered.exchange(true) && sink) sink(std::unexpected(std::string("Command ended without an answer")));
    }
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

// The arguments as the page sent them: an object, keyed by argument name.
using CommandArgs = Json;

struct CommandCall {
  std::string command;
  std::shared_ptr<WebView> webview;
  std::shared_ptr<App> app;
  CommandArgs args;
  Reply reply;
  // The arguments as the page's JSON text, when the shell handed them on
  // unread (`args` is then null): reading a large payload is left to the
  // thread that runs the command, never the one that delivers page messages.
  std::optional<std::string> unread_args{};
};

}  // namespace quorvel
