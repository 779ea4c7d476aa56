#include "main/dispatch_command.h"

#include <mutex>
#include <utility>

#include "main/command_frame.h"
#include "main/commands/command_table.h"
#include "main/sent_from.h"
#include "platform/arg_decoding.h"

namespace quorvel {

namespace {
struct ArrivalLine {
  JobQueue line;
};
}  // namespace

JobQueue& arrival_line(App& app) {
  // Two threads asking at once must not each make one.
  static std::mutex making;
  std::lock_guard lock(making);
  auto line = app.state<ArrivalLine>();
  if (!line) {
    line = std::make_shared<ArrivalLine>();
    app.manage(line);
  }
  return line->line;
}

Dispatch dispatch_command(CommandCall call) {
  // Names match byte for byte; anything else is left to the shell.
  const CommandEntry* entry = find_command(call.command);
  if (!entry) return Dispatch::not_handled;
  // Arguments nested past the limit are refused before any body copies them.
  if (auto refusal = too_deep_arg(call)) {
    call.reply.reject(std::move(*refusal));
    return Dispatch::handled;
  }
  if (entry->runs_on == RunsOn::ui_thread) {
    entry->body(std::move(call));
    return Dispatch::handled;
  }
  if (entry->runs_on == RunsOn::arrival_order) {
    // Judged by the document that sent the call, read now: by the time the
    // line reaches it, the view may show another page.
    call.webview = as_sent_from(std::move(call.webview));
    Reply reply = call.reply;
    arrival_line(*call.app).submit({[body = entry->body, call = std::move(call)]() mutable { body(std::move(call)); },
                                    [reply](std::string why) { reply.reject(std::move(why)); }});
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
