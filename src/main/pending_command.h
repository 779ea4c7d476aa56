#pragma once

// Frame of a started command whose body is not in this build yet: its
// arguments are decoded and its caller checked like the real one, then the
// call is refused with a text that says so.

#include <initializer_list>
#include <string_view>

#include "platform/command.h"

namespace quorvel {

enum class ArgKind { string, optional_string, boolean, optional_boolean, record, optional_value };
struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};
enum class CallerRule { launcher, studio };

void refuse_pending_command(const CommandCall& call, std::initializer_list<ArgSpec> args, CallerRule rule);

}  // namespace quorvel
