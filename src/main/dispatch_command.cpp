#include "main/dispatch_command.h"

#include <utility>

#include "main/command_frame.h"
#include "main/commands/command_table.h"
#include "platform/arg_decoding.h"

namespace quorvel {

Dispatch dispatch_command(CommandCall call) {
  // Names match byte for byte; anything else is left to the shell.
  const CommandEntry* entry = find_command(call.command);
  if (!entry) return Dispatch::not_handled;
  // Arguments nested past the limit are refused before any body copies them.
  if (auto refusal = too_deep_arg(call)) {
    call.reply.reject(std::move(*refusal));
    return Dispatch::handled;
  }
  if (entry->runs_on != RunsOn::task) {
    entry->body(std::move(call));
    return Dispatch::handled;
  }
  auto runtime = runtime_of(*call.app);
  if (!runtime) {
    call.reply.reject("Task runtime is unavailable");
    return Dispatch::handled;
  }
  runtime->spawn([body = entry->body, call = std::move(call)]() mutable { body(std::move(call)); });
  return Dispatch::handled;
}

}  // namespace quorvel
