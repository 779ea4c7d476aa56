#pragma once

#include "platform/command.h"

namespace quorvel {

enum class Dispatch { handled, not_handled };

// Finds the call's command in the command table and runs its body in place
// or starts it as a task, returning at once; not_handled for any other name.
Dispatch dispatch_command(CommandCall call);

}  // namespace quorvel
