#pragma once

#include "platform/command.h"

namespace quorvel {

enum class Dispatch { handled, not_handled };

// Answers app_info, focus_studio and feedback_note in place; starts the other
// seventeen commands as tasks and returns at once.
Dispatch dispatch_command(CommandCall call);

// The app_info answer, members in declared order.
Result<OrderedJson> app_info_answer(App& app, std::string_view platform);

}  // namespace quorvel
