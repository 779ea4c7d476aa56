#pragma once

#include <string_view>

#include "platform/command.h"

namespace quorvel {

enum class Dispatch { handled, not_handled };

// Finds the call's command in the command table and runs its body in place
// or starts it as a task, returning at once; not_handled for any other name.
Dispatch dispatch_command(CommandCall call);

// Whether the command reads its arguments itself, off the thread that
// delivers page calls (a shell may then hand their text on unread).
bool reads_own_args(std::string_view command);

}  // namespace quorvel
