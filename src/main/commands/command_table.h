#pragma once

// The twenty page commands, one entry each: the name the page calls, the
// body, and where the body runs. The dispatcher knows no command but these.

#include <span>
#include <string_view>

#include "platform/command.h"
#include "platform/job_queue.h"

namespace quorvel {

// In place on the UI thread; in arrival order, in the dispatcher's one line
// (arrival_line), off the UI thread and judged by the document that sent the
// call, so calls are answered in the order they arrived; as a task on the
// runtime's workers; or as a task holding the place in the bridge line that
// the call took when it arrived, so bridge operations reach the bridge in the
// order their calls arrived.
enum class RunsOn { ui_thread, arrival_order, task, bridge_line };

struct CommandEntry {
  std::string_view name;
  // Set for every entry but those that run in the bridge line.
  void (*body)(CommandCall);
  RunsOn runs_on;
  void (*bridge_body)(CommandCall, JobQueue::Place) = nullptr;
};

std::span<const CommandEntry> command_table();
// The entry named exactly `name`, or null.
const CommandEntry* find_command(std::string_view name);

}  // namespace quorvel
