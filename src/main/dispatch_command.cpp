#include "main/dispatch_command.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

#include "main/command_frame.h"
#include "main/commands/command_table.h"
#include "platform/sent_from.h"
#include "platform/arg_decoding.h"
#include "runner/runner_host.h"

namespace quorvel {

namespace {

// Its own type, so that the application's shared state holds exactly one.
struct ArrivalLine : JobQueue {
  // The calls in line, the one running included; the line's other jobs (the
  // tidy-up at start) are no calls.
  std::shared_ptr<std::atomic<size_t>> calls = std::make_shared<std::atomic<size_t>>(0);
};

// Held by a call's job: the call is in line until its job is let go, once it
// ran, failed or was refused.
class CallInLine {
 public:
  explicit CallInLine(std::shared_ptr<std::atomic<size_t>> calls) : calls_(std::move(calls)) { ++*calls_; }
  ~CallInLine() { --*calls_; }
  CallInLine(const CallInLine&) = delete;
  CallInLine& operator=(const CallInLine&) = delete;

 private:
  std::shared_ptr<std::atomic<size_t>> calls_;
};

std::shared_ptr<ArrivalLine> the_arrival_line(App& app) { return app.state_made<ArrivalLine>(); }

}  // namespace

std::shared_ptr<JobQueue> arrival_line(App& app) { return the_arrival_line(app); }

size_t calls_in_arrival_line(App& app) { return *the_arrival_line(app)->calls; }

Dispatch dispatch_command(CommandCall call) {
  // Names match byte for byte; anything else is left to the shell.
  const CommandEntry* entry = find_command(call.command);
  if (!entry) return Dispatch::not_handled;
  // Only a command that keeps the order its calls arrived in reads their
  // arguments itself, in its own line; the others' are read here.
  if (entry->runs_on != RunsOn::arrival_order) {
    if (auto read = read_unread_args(call); !read) {
      call.reply.reject(read.error());
      return Dispatch::handled;
    }
  }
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
    auto line = the_arrival_line(*call.app);
    auto in_line = std::make_shared<CallInLine>(line->calls);
    line->submit({[body = entry->body, call = std::move(call), in_line]() mutable { body(std::move(call)); },
                  [reply, in_line](std::string why) { reply.reject(std::move(why)); }});
    return Dispatch::handled;
  }
  auto runtime = runtime_of(*call.app);
  if (!runtime) {
    call.reply.reject("Task runtime is unavailable");
    return Dispatch::handled;
  }
  if (entry->runs_on == RunsOn::bridge_line) {
    // The place is taken as the call arrives; the body gives it up if it
    // refuses the call, or fills it with the call's bridge work.
    auto place = std::make_shared<JobQueue::Place>();
    if (auto host = call.app->state<RunnerHost>()) *place = host->bridge_queue.reserve();
    runtime->spawn([body = entry->bridge_body, call = std::move(call), place]() mutable {
      body(std::move(call), std::move(*place));
    });
    return Dispatch::handled;
  }
  runtime->spawn([body = entry->body, call = std::move(call)]() mutable { body(std::move(call)); });
  return Dispatch::handled;
}

bool reads_own_args(std::string_view command) {
  const CommandEntry* entry = find_command(command);
  return entry && entry->runs_on == RunsOn::arrival_order;
}

}  // namespace quorvel
