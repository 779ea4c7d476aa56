#include "runner/bridge_response.h"

#include <simdjson.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/arg_decoding.h"
#include "platform/json_string.h"
#include "runner/sorted_json_text.h"

namespace quorvel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The four values of a reply, wherever in the line they stood.
template <class Value>
struct ReplyFields {
  std::optional<Value> id, ok, result, error;
};

// Fills `reply` from the fields; false when one has the wrong type or `ok` is missing.
template <class Value, class Reply, class ReadText, class ReadBool, class TakeResult>
bool fill_reply(const ReplyFields<Value>& fields, Reply& reply, ReadText read_text, ReadBool read_bool,
                TakeResult take_result) {
  if (!fields.ok || !read_bool(*fields.ok, reply.ok)) return false;
  if (fields.id && !read_text(*fields.id, reply.id)) return false;
  if (fields.error && !read_text(*fields.error, reply.error)) return false;
  if (fields.result) take_result(*fields.result, reply.result);
  return true;
}

// --- The fast reader: one validating simdjson pass over the line.

using simdjson::dom::element;

// The largest reply whose parser buffers a thread keeps for the next one.
constexpr size_t kKeptParserCapacity = 512 * 1024;

simdjson::dom::parser fresh_parser() {
  simdjson::dom::parser made;
  // simdjson lets only an empty array or object stand at its depth bound, so
  // what it takes never nests deeper than the rule allows, but it refuses a
  // line that fills the last allowed level with content; such a line is
  // left to the exact reader, which counts every level.
  if (made.allocate(simdjson::SIMDJSON_PADDING, kMaxArgNesting) != simdjson::SUCCESS) throw std::bad_alloc();
  return made;
}

// Kept per thread so that its buffers are reused from one reply to the next.
simdjson::dom::parser& reply_parser() {
  thread_local simdjson::dom::parser parser = fresh_parser();
  return parser;
}

// A rare reply near the frame limit leaves no pool thread holding megabytes.
// Nothing may point into the parser any more.
void trim_reply_parser() {
  if (reply_parser().capacity() > kKeptParserCapacity) reply_parser() = fresh_parser();
}

bool read_dom_text(element value, std::optional<std::string>& out) {
  if (value.is_null()) return true;
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  out = std::string(text);
  return true;
}

bool read_dom_bool(element value, bool& out) { return value.get_bool().get(out) == simdjson::SUCCESS; }

void take_dom_result(element value, std::optional<std::string>& out, size_t line_size) {
  if (value.is_null()) return;
  out.emplace();
  // Written back, the result is about as long as it was in the line; the
  // string writer asks for a little room ahead.
  out->reserve(line_size + kJsonStringRoomAhead);
  append_sorted_json(*out, value);
}

// False when the line is not a reply.
bool dom_fields(element root, ReplyFields<element>& fields) {
  if (root.is_array()) {
    const auto array = root.get_array().value_unsafe();
    if (array.size() != 4) return false;
    fields = {array.at(0).value_unsafe(), array.at(1).value_unsafe(), array.at(2).value_unsafe(),
              array.at(3).value_unsafe()};
    return true;
  }
  if (!root.is_object()) return false;
  const auto object = root.get_object().value_unsafe();
  std::vector<std::string_view> keys;
  keys.reserve(object.size());
  for (const auto field : object) {
    keys.push_back(field.key);
    if (field.key == "id")
      fields.id = field.value;
    else if (field.key == "ok")
      fields.ok = field.value;
    else if (field.key == "result")
      fields.result = field.value;
    else if (field.key == "error")
      fields.error = field.value;
  }
  // Keys compare unescaped, so "a" and "\u0061" are the same key given twice.
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// --- The exact reader: nlohmann, for numbers simdjson does not represent
// (integers beyond 64 bits), which nlohmann reads as floating-point ones, and
// for lines that reach the nesting bound.

// Finds a key repeated at the top level of the reply; the DOM parser would
// silently keep the last one.
class TopLevelDuplicates : public nlohmann::json_sax<Json> {
 public:
  bool duplicate = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Reading, copying and dumping a value recurse once per level: a reply
  // that nests deeper than page arguments may is refused in this walk, before
  // any value is built from it.
  bool start_object(std::size_t) override {
    objects_.push_back(true);
    return objects_.size() <= kMaxArgNesting;
  }
  bool key(string_t& key) override {
    if (objects_.size() == 1 && !keys_.insert(key).second) {
      duplicate = true;
      return false;
    }
    return true;
  }
  bool end_object() override {
    objects_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    objects_.push_back(false);
    return objects_.size() <= kMaxArgNesting;
  }
  bool end_array() override {
    objects_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<bool> objects_;
  std::set<std::string> keys_;
};

bool read_json_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool read_json_bool(const Json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

std::optional<Json> parse_exactly(std::string_view line) {
  // nlohmann stops reading at a NUL byte; a NUL is never part of JSON text.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  TopLevelDuplicates duplicates;
  if (!Json::sax_parse(line, &duplicates) || duplicates.duplicate) return std::nullopt;
  Json value = Json::parse(line, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool json_fields(Json& root, ReplyFields<Json>& fields) {
  if (root.is_array()) {
    if (root.size() != 4) return false;
    fields = {std::move(root[0]), std::move(root[1]), std::move(root[2]), std::move(root[3])};
    return true;
  }
  if (!root.is_object()) return false;
  for (auto& [key, member] : root.items()) {
    if (key == "id")
      fields.id = std::move(member);
    else if (key == "ok")
      fields.ok = std::move(member);
    else if (key == "result")
      fields.result = std::move(member);
    else if (key == "error")
      fields.error = std::move(member);
  }
  return true;
}

void take_json_text(const Json& value, std::optional<std::string>& out) {
  if (!value.is_null()) out = value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<BridgeReply> read_exactly(std::string_view line) {
  auto root = parse_exactly(line);
  if (!root) return std::nullopt;
  ReplyFields<Json> fields;
  BridgeReply reply;
  if (!json_fields(*root, fields) || !fill_reply(fields, reply, read_json_text, read_json_bool, take_json_text)) {
    return std::nullopt;
  }
  return reply;
}

}  // namespace

namespace {

// `padded`: the line's buffer goes on for SIMDJSON_PADDING readable bytes, so
// the parser reads it where it lies.
std::optional<BridgeReply> read_reply(std::string_view line, bool padded) {
  // A parser may skip a byte-order mark; a reply line may not start with one.
  if (line.starts_with(kByteOrderMark)) return std::nullopt;
  element root;
  const auto error = reply_parser().parse(line.data(), line.size(), !padded).get(root);
  if (error != simdjson::SUCCESS) {
    trim_reply_parser();
    if (error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR) return read_exactly(line);
    return std::nullopt;
  }
  ReplyFields<element> fields;
  BridgeReply reply;
  const auto take_result = [&](element value, std::optional<std::string>& out) {
    take_dom_result(value, out, line.size());
  };
  const bool valid = dom_fields(root, fields) && fill_reply(fields, reply, read_dom_text, read_dom_bool, take_result);
  trim_reply_parser();
  if (!valid) return std::nullopt;
  return reply;
}

}  // namespace

std::optional<BridgeReply> read_bridge_reply(std::string_view line) { return read_reply(line, false); }

std::optional<BridgeReply> read_bridge_frame(const std::string& frame) {
  return read_reply(frame, frame.capacity() - frame.size() >= simdjson::SIMDJSON_PADDING);
}

std::optional<BridgeResponse> read_bridge_response(std::string_view line) {
  auto reply = read_bridge_reply(line);
  if (!reply) return std::nullopt;
  BridgeResponse response{std::move(reply->id), reply->ok, std::nullopt, std::move(reply->error)};
  if (reply->result) {
    response.result = Json::parse(*reply->result, nullptr, false);
    if (response.result->is_discarded()) return std::nullopt;
  }
  return response;
}

}  // namespace quorvel
