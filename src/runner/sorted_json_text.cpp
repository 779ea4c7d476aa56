/*
 * Writes a parsed simdjson value back out as compact JSON, so the same content always gives the
 * same text. Arrays keep their order and recurse per element. Objects are gathered into key and
 * value pairs, sorted by key only when they are not already in order, and repeated keys collapse
 * to their last occurrence. Strings and numbers go through the shared text-writer helpers.
 */
#include "runner/sorted_json_text.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/json_text_writer.h"

namespace quorvel {
namespace {

using Member = std::pair<std::string_view, simdjson::dom::element>;

void append_object(std::string& out, simdjson::dom::object object) {
  std::vector<Member> members;
  members.reserve(object.size());
  for (const auto field : object) members.emplace_back(field.key, field.value);
  const auto by_key = [](const Member& a, const Member& b) { return a.first < b.first; };
  // string_view comparison is byte order. The stable sort leaves repeated keys in source order,
  // which the skip below needs, and an object already in order is not sorted at all.
  if (!std::is_sorted(members.begin(), members.end(), by_key)) std::stable_sort(members.begin(), members.end(), by_key);
  out.push_back('{');
  bool first = true;
  for (size_t i = 0; i < members.size(); ++i) {
    // Of a repeated key the last one counts, in source order, which the stable sort kept.
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, members[i].first);
    out.push_back(':');
    append_sorted_json(out, members[i].second);
  }
  out.push_back('}');
}

}  // namespace

void append_sorted_json(std::string& out, simdjson::dom::element value) {
  using Type = simdjson::dom::element_type;
  switch (value.type()) {
    // Each case reads the value with value_unsafe only after the switch has matched the type that
    // value() reported.
    case Type::OBJECT: append_object(out, value.get_object().value_unsafe()); return;
    case Type::ARRAY: {
      const simdjson::dom::array array = value.get_array().value_unsafe();
      out.push_back('[');
      bool first = true;
      for (const auto element : array) {
        if (!first) out.push_back(',');
        first = false;
        append_sorted_json(out, element);
      }
      out.push_back(']');
      return;
    }
    case Type::STRING: append_json_string(out, value.get_string().value_unsafe()); return;
    case Type::INT64: append_json_number(out, value.get_int64().value_unsafe()); return;
    case Type::UINT64: append_json_number(out, value.get_uint64().value_unsafe()); return;
    case Type::DOUBLE: append_json_double(out, value.get_double().value_unsafe()); return;
    case Type::BOOL: out.append(value.get_bool().value_unsafe() ? "true" : "false"); return;
    case Type::NULL_VALUE: out.append("null"); return;
  }
}

}  // namespace quorvel
