#include "runner/json_text_writer.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>

namespace quorvel {
namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

bool append_json_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (!simdjson::validate_utf8(key.data(), key.size())) return false;
        append_json_string(out, key);
        out.push_back(':');
        if (!append_json_value(out, member)) return false;
      }
      out.push_back('}');
      return true;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_json_value(out, element)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!simdjson::validate_utf8(text.data(), text.size())) return false;
      append_json_string(out, text);
      return true;
    }
    case Json::value_t::number_integer: append_integer(out, value.get<int64_t>()); return true;
    case Json::value_t::number_unsigned: append_integer(out, value.get<uint64_t>()); return true;
    case Json::value_t::boolean: out.append(value.get<bool>() ? "true" : "false"); return true;
    case Json::value_t::null: out.append("null"); return true;
    default:
      // Floating-point numbers (and the kinds a page argument never holds) in the nlohmann writer's own form.
      out.append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
      return true;
  }
}

}  // namespace quorvel
