/*
 * Decodes a command's JSON arguments and builds the error texts given when they do not fit.
 * read_page_args parses the page's raw text into an object, and read_unread_args does this at most
 * once per call. The arg_* readers then each look up one key and check its type; the optional
 * readers treat a missing key and null alike. describe_found and its helpers put a found value
 * into the wording of those errors, and nested_deeper_than bounds how deeply arguments may nest.
 */
#include "platform/arg_decoding.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/json_surrogates.h"
#include "platform/text.h"

namespace quorvel {
namespace {

// The text between the quotes of `string "..."`: quotes, backslashes and
// control characters are escaped, everything else stays as it is.
std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// The shortest digits that read back as `value`, written out without an
// exponent: 2^64 is "18446744073709552000.0", not its exact expansion.
std::string float_text(double value) {
  // Non-finite values have no digits to place, so they get fixed names.
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  char buf[64];
  // The scientific form holds the shortest digits that read back as the value, for example
  // 1.8446744073709552e+19, and the code below moves them around the decimal point.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return std::to_string(value);
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  const auto e = text.find('e');
  std::string sign, digits;
  for (const char c : text.substr(0, e)) {
    if (c == '-')
      sign = "-";
    else if (c != '.')
      digits += c;
  }
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  // Examples: 1.5e-3 has point -2, so two zeros lead and it becomes 0.0015; 1.2e+2 has point 3
  // with two digits, so one zero is padded, giving 120.0; 1.25e+0 has point 1 and becomes 1.25.
  const int point = exponent + 1;  // digits before the decimal point
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return sign + out;
}

}  // namespace

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    // Unsigned and signed integers are each read back in their own type, so values above the
    // signed 64-bit maximum print exactly.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::null: return "null";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "null";
  }
  return "null";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_length(size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string duplicate_field(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_required_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string nested_too_deep() { return "nested deeper than " + std::to_string(kMaxArgNesting) + " levels"; }

// Depth counts the value itself as 1, so a flat array has depth 1 and {"a":[1]} has depth 2. An
// explicit stack takes the place of recursion, so a deep value cannot overflow the call stack.
bool nested_deeper_than(const Json& value, size_t limit) {
  if (!value.is_structured()) return false;
  std::vector<std::pair<const Json*, size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    if (depth > limit) return true;
    for (const Json& child : *current) {
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

std::optional<std::string> too_deep_arg(const CommandCall& call) {
  if (!call.args.is_object()) return std::nullopt;
  for (const auto& [key, value] : call.args.items()) {
    // Each top-level value is checked against kMaxArgNesting on its own; read_page_args allows one
    // more level for the whole object, because the outer object is that level.
    if (nested_deeper_than(value, kMaxArgNesting)) return invalid_args(key, call.command, nested_too_deep());
  }
  return std::nullopt;
}

Result<Json> read_page_args(std::string text, std::string_view command) {
  // Page strings may hold half of a surrogate pair; the page itself would turn
  // it into U+FFFD, and a page must never lose its call over one.
  replace_lone_surrogate_escapes(text);
  // The parser keeps its own stack, so any depth is read safely; copying is what recurses.
  Json args = Json::parse(text, nullptr, false);
  // With exceptions turned off, malformed text parses to a discarded value, which is answered with
  // the fixed malformed-page message.
  if (args.is_discarded()) return fail(std::string(kMalformedPageMessage));
  // A body that parses to null is read as no arguments, that is, as an empty object.
  if (args.is_null()) return Json::object();
  const std::string prefix = "invalid args for command " + std::string(command) + ": ";
  if (!args.is_object()) return fail(prefix + "expected an object");
  if (nested_deeper_than(args, kMaxArgNesting + 1)) return fail(prefix + nested_too_deep());
  return args;
}

Status read_unread_args(CommandCall& call) {
  if (!call.unread_args) return {};
  auto args = read_page_args(std::move(*call.unread_args), call.command);
  // The raw text is dropped whether or not parsing succeeds, so a second call reads nothing and
  // leaves call.args as it is.
  call.unread_args.reset();
  if (!args) return fail(args.error());
  call.args = std::move(*args);
  return {};
}

const Json* find_arg(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  const auto it = call.args.find(key);
  // The pointer points into call.args and is valid only while call.args is not changed.
  return it == call.args.end() ? nullptr : &*it;
}

Result<std::string> arg_string(const CommandCall& call, std::string_view key) {
  const Json* found = find_arg(call, key);
  // A missing required key gives two nested messages, for example: invalid args `id` for command
  // `open`: command open missing required key id.
  if (!found) return fail(invalid_args(key, call.command, missing_required_key(call.command, key)));
  if (!found->is_string()) return fail(invalid_args(key, call.command, invalid_type(*found, "a string")));
  return found->get<std::string>();
}

Result<std::optional<std::string>> arg_optional_string(const CommandCall& call, std::string_view key) {
  const Json* found = find_arg(call, key);
  // Missing and null both read as empty; any other value that is not a string is rejected.
  if (!found || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return fail(invalid_args(key, call.command, invalid_type(*found, "a string")));
  return std::optional(found->get<std::string>());
}

Result<bool> arg_bool(const CommandCall& call, std::string_view key) {
  const Json* found = find_arg(call, key);
  if (!found) return fail(invalid_args(key, call.command, missing_required_key(call.command, key)));
  if (!found->is_boolean()) return fail(invalid_args(key, call.command, invalid_type(*found, "a boolean")));
  return found->get<bool>();
}

Result<std::optional<bool>> arg_optional_bool(const CommandCall& call, std::string_view key) {
  const Json* found = find_arg(call, key);
  if (!found || found->is_null()) return std::optional<bool>();
  if (!found->is_boolean()) return fail(invalid_args(key, call.command, invalid_type(*found, "a boolean")));
  return std::optional(found->get<bool>());
}

Result<Json> arg_optional_value(const CommandCall& call, std::string_view key) {
  const Json* found = find_arg(call, key);
  // A missing key reads as JSON null, so callers cannot tell it apart from an explicit null.
  if (!found) return Json(nullptr);
  return *found;
}

}  // namespace quorvel
