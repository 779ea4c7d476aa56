#include "runner/bridge_response.h"

#include <set>
#include <vector>

#include "platform/arg_decoding.h"
#include "platform/json_nesting.h"

namespace quorvel {
namespace {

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
  bool start_object(std::size_t) override {
    objects_.push_back(true);
    return true;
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
    return true;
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

bool read_optional_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

void read_result(const Json& value, std::optional<Json>& out) {
  if (!value.is_null()) out = value;
}

}  // namespace

std::optional<BridgeResponse> read_bridge_response(std::string_view line) {
  // The parser would skip a byte-order mark; a reply line may not start with one.
  if (line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // Reading, copying and dumping a value recurse once per level: a reply that
  // nests deeper than page arguments may is refused before anything is built.
  if (json_text_nests_deeper_than(line, kMaxArgNesting)) return std::nullopt;
  TopLevelDuplicates duplicates;
  if (!Json::sax_parse(line, &duplicates) || duplicates.duplicate) return std::nullopt;
  Json value = Json::parse(line, nullptr, false);
  if (value.is_discarded()) return std::nullopt;

  BridgeResponse response;
  if (value.is_array()) {
    if (value.size() != 4 || !value[1].is_boolean()) return std::nullopt;
    if (!read_optional_text(value[0], response.id) || !read_optional_text(value[3], response.error)) {
      return std::nullopt;
    }
    response.ok = value[1].get<bool>();
    read_result(value[2], response.result);
    return response;
  }
  if (!value.is_object()) return std::nullopt;
  bool has_ok = false;
  for (const auto& [key, member] : value.items()) {
    if (key == "id") {
      if (!read_optional_text(member, response.id)) return std::nullopt;
    } else if (key == "ok") {
      if (!member.is_boolean()) return std::nullopt;
      response.ok = member.get<bool>();
      has_ok = true;
    } else if (key == "result") {
      read_result(member, response.result);
    } else if (key == "error") {
      if (!read_optional_text(member, response.error)) return std::nullopt;
    }
  }
  if (!has_ok) return std::nullopt;
  return response;
}

}  // namespace quorvel
