#include "runner/json_text_writer.h"

#include <cstdint>

namespace quorvel {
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
    case Json::value_t::boolean: out.append(value.get<bool>() ? "true" : "false"); return;
    case Json::value_t::null: out.append("null"); return;
    default:
      // Floating-point numbers (and the kinds a page argument never holds) in the nlohmann writer's own form.
      out.append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
      return;
  }
}

}  // namespace quorvel
