// The feedback panel's command: saves notes, lists them and changes their status.

#include "main/commands/feedback_note.h"

#include <array>
#include <atomic>

#include "config/origins.h"
#include "config/view_labels.h"
#include "feedback/feedback_messages.h"
#include "feedback/note_json.h"
#include "feedback/note_rules.h"
#include "feedback/note_store.h"
#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/commands/note_queue.h"
#include "main/dispatch_command.h"
#include "platform/arg_decoding.h"
#include "platform/url.h"

namespace quorvel {
namespace {

constexpr std::array<std::string_view, 3> kStatuses{"open", "in_progress", "resolved"};

// Set when a note operation failed midway: what it left in the folder is not
// known, so no later call touches it.
std::atomic<bool> notes_broken = false;

// A note's answer holds its images: megabytes that the UI thread hands to the
// page. Written with every other character escaped, it is ASCII, which the
// engine takes on as one-byte text at copying speed.
CommandAnswer answer_note(const Json& value) {
  return JsonText{value.dump(-1, ' ', true, Json::error_handler_t::replace)};
}

CommandAnswer save(const std::filesystem::path& dir, const std::optional<Note>& note) {
  if (!note) return fail(std::string(kNoNote));
  auto saved = save_feedback_note(dir, *note);
  if (!saved) return fail(saved.error());
  return answer_note(saved_note_to_json_value(std::move(*saved)));
}

CommandAnswer list(const std::filesystem::path& dir, const std::function<bool()>& abandoned) {
  auto notes = list_saved_notes(dir, abandoned);
  if (!notes) return fail(notes.error());
  return JsonText{saved_notes_to_json_text(std::move(*notes))};
}

CommandAnswer change_status(const std::filesystem::path& dir, const std::optional<std::string>& id,
                            const std::optional<std::string>& status) {
  if (!id) return fail(std::string(kNoId));
  if (!status) return fail(std::string(kNoStatus));
  if (!is_note_id(*id) || std::ranges::find(kStatuses, *status) == kStatuses.end()) {
    return fail(std::string(kBadStatus));
  }
  auto saved = change_note_status(dir, *id, *status);
  if (!saved) return fail(saved.error());
  return answer_note(saved_note_to_json_value(std::move(*saved)));
}

CommandAnswer note_operation(App& app, const std::string& operation, const std::optional<Note>& note,
                          const std::optional<std::string>& id, const std::optional<std::string>& status,
                          const std::function<bool()>& ending) {
  if (notes_broken) return fail(std::string(kLockPoisoned));
  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const auto dir = *data_dir / std::string(kNoteDirName);
  if (operation == "save") return save(dir, note);
  // Nobody will see a list once the program is ending; what changes a note
  // is still done.
  if (operation == "list") return ending && ending() ? fail(std::string(kNotesClosing)) : list(dir, ending);
  if (operation == "status") return change_status(dir, id, status);
  return fail(std::string(kOperationUnsupported));
}

}  // namespace

bool is_feedback_caller(std::string_view label, std::string_view url) {
  if (label == kLauncherLabel) return is_app_local_url(url);
  if (label != kStudioLabel && label != kServiceLoginLabel) return false;
  // User name and password do not matter here, only the origin.
  const auto parsed = parse_url(url);
  return parsed && parsed->origin == SERVICE_ORIGIN;
}

Status check_feedback_caller(WebView& caller) {
  auto url = caller.url();
  if (!url) return fail(url.error());
  if (!is_feedback_caller(caller.label(), *url)) return fail(std::string(kCallerRefused));
  return {};
}

CommandAnswer run_feedback_note(App& app, const std::string& operation, const std::optional<Note>& note,
                                const std::optional<std::string>& id, const std::optional<std::string>& status,
                                const std::function<bool()>& ending) {
  // A failure inside still gets the page an answer.
  try {
    return note_operation(app, operation, note, id, status, ending);
  } catch (const std::exception& error) {
    notes_broken = true;
    return fail(error.what());
  }
}

CommandAnswer feedback_note(WebView& caller, App& app, const std::string& operation, const std::optional<Note>& note,
                            const std::optional<std::string>& id, const std::optional<std::string>& status) {
  if (auto checked = check_feedback_caller(caller); !checked) return fail(checked.error());
  return run_feedback_note(app, operation, note, id, status);
}

void feedback_note_command(CommandCall call) {
  // Off the UI thread, in the order the calls arrived, so a list sent after a
  // save always sees that note; the caller is the document that sent the call.
  // The arguments are read here, however large the note, never on the thread
  // that delivers page messages. A malformed call hears about its arguments
  // before its caller is judged.
  if (auto read = read_unread_args(call); !read) return (void)call.reply.reject(read.error());
  if (auto refusal = too_deep_arg(call)) return (void)call.reply.reject(std::move(*refusal));
  auto operation = arg_string(call, "operation");
  if (!operation) return (void)call.reply.reject(operation.error());
  auto note = arg_optional_record(call, "note", read_note);
  if (!note) return (void)call.reply.reject(note.error());
  auto id = arg_optional_string(call, "id");
  if (!id) return (void)call.reply.reject(id.error());
  auto status = arg_optional_string(call, "status");
  if (!status) return (void)call.reply.reject(status.error());
  if (auto checked = check_feedback_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  std::weak_ptr<JobQueue> line = arrival_line(*call.app);
  const auto ending = [line] {
    auto queue = line.lock();
    return !queue || queue->stopped();
  };
  auto answer = run_feedback_note(*call.app, *operation, *note, *id, *status, ending);
  // Once the program is ending nobody reads the answer: a note that was not
  // written is told at the end instead.
  if (!answer && (*operation == "save" || *operation == "status") && ending()) {
    note_failed_at_end(*call.app, answer.error());
  }
  call.reply.answer(std::move(answer));
}

}  // namespace quorvel
