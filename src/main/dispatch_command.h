#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/command.h"
#include "platform/job_queue.h"

namespace quorvel {

enum class Dispatch { handled, not_handled };

// Finds the call's command in the command table and runs its body in place,
// queues it in arrival order or starts it as a task, returning at once;
// not_handled for any other name.
Dispatch dispatch_command(CommandCall call);

// Whether the command reads its arguments itself, off the thread that
// delivers page calls (a shell may then hand their text on unread).
bool reads_own_args(std::string_view command);

// The one line, per application, in which the calls of the commands that run
// in arrival order wait, from every view; each runs off the UI thread, as from
// the document that sent it. Made when first asked for; the program's end
// stops and drains it.
std::shared_ptr<JobQueue> arrival_line(App& app);
// The calls of those commands not yet done with, the one running included.
size_t calls_in_arrival_line(App& app);

}  // namespace quorvel
