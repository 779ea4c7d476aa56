#pragma once

// The texts with which the shell refuses command arguments and with which the
// JSON record readers refuse a value. Pages match some of these texts, so the
// wording is fixed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"

namespace quorvel {

// "string \"abc\"", "integer `5`", "floating point `1.5`", "boolean `true`",
// "null", "sequence", "map".
std::string describe_found(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_required_key(std::string_view command, std::string_view key);

// Copying, comparing and writing a JSON value recurse once per level, so a
// value from a page nested deeper than this is refused before anything copies it.
inline constexpr size_t kMaxArgNesting = 512;
// "nested deeper than 512 levels"
std::string nested_too_deep();
// Whether arrays and objects inside `value` nest more than `limit` levels
// (a scalar is 0 levels, [] and {} are 1). Walks without recursion.
bool nested_deeper_than(const Json& value, size_t limit);
// The first argument of `args` nested deeper than kMaxArgNesting, as the whole
// "invalid args ..." text; empty when every argument is within the limit.
std::optional<std::string> too_deep_arg(const CommandCall& call);

// The shell's refusal of a page message it cannot read.
inline constexpr std::string_view kMalformedPageMessage = "Refused a malformed page message";
// A page message's arguments from their JSON text: an object, or null (as
// when absent) read as an empty object. Anything else, and arguments nested
// deeper than kMaxArgNesting, is refused with the shell's text naming
// `command`. Half of a surrogate pair is read as U+FFFD.
Result<Json> read_page_args(std::string text, std::string_view command);
// Reads arguments handed on unread into `call.args`; nothing to do when they
// were read already.
Status read_unread_args(CommandCall& call);

// Looks up one named argument; null when the arguments are no object or lack it.
const Json* find_arg(const CommandCall& call, std::string_view key);

// Argument decoders: each failure is the whole "invalid args ..." text.
Result<std::string> arg_string(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> arg_optional_string(const CommandCall& call, std::string_view key);
Result<bool> arg_bool(const CommandCall& call, std::string_view key);
Result<std::optional<bool>> arg_optional_bool(const CommandCall& call, std::string_view key);
// Any JSON value; absent and null both give null.
Result<Json> arg_optional_value(const CommandCall& call, std::string_view key);

// A record argument read by `reader`, which returns the record or its reason.
template <class Reader>
auto arg_record(const CommandCall& call, std::string_view key, Reader reader)
    -> Result<typename std::invoke_result_t<Reader, const Json&>::value_type> {
  const Json* found = find_arg(call, key);
  if (!found) return fail(invalid_args(key, call.command, missing_required_key(call.command, key)));
  auto record = reader(*found);
  if (!record) return fail(invalid_args(key, call.command, record.error()));
  return std::move(*record);
}

// An optional record argument: absent or null give an empty optional.
template <class Reader>
auto arg_optional_record(const CommandCall& call, std::string_view key, Reader reader)
    -> Result<std::optional<typename std::invoke_result_t<Reader, const Json&>::value_type>> {
  const Json* found = find_arg(call, key);
  if (!found || found->is_null()) return std::nullopt;
  auto record = reader(*found);
  if (!record) return fail(invalid_args(key, call.command, record.error()));
  return std::optional(std::move(*record));
}

}  // namespace quorvel
