#include "runner/json_text_writer.h"

#include <cmath>
#include <cstdint>

namespace quorvel {

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // The routine the nlohmann writer itself calls, so that the text is the
  // same whether a value was read by simdjson or by nlohmann.
  char digits[64];
  const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<size_t>(end - digits));
}

void append_json_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_json_value(out, member);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        append_json_value(out, element);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string: {
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    }
    case Json::value_t::number_integer: append_json_number(out, value.get<int64_t>()); return;
    case Json::value_t::number_unsigned: append_json_number(out, value.get<uint64_t>()); return;
    case Json::value_t::number_float: append_json_double(out, value.get<double>()); return;
    case Json::value_t::boolean: out.append(value.get<bool>() ? "true" : "false"); return;
    case Json::value_t::null: out.append("null"); return;
    default:
      // The kinds a page argument never holds, in the nlohmann writer's own form.
      out.append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
      return;
  }
}

}  // namespace quorvel
