// The feedback panel's command: saves notes, lists them and changes their status.

#include "main/commands/feedback_note.h"

#include <array>

#include "config/origins.h"
#include "config/view_labels.h"
#include "feedback/feedback_messages.h"
#include "feedback/note_json.h"
#include "feedback/note_rules.h"
#include "feedback/note_store.h"
#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "platform/arg_decoding.h"
#include "platform/url.h"

namespace quorvel {
namespace {

constexpr std::array<std::string_view, 3> kStatuses{"open", "in_progress", "resolved"};

CommandAnswer save(const std::filesystem::path& dir, const std::optional<Note>& note) {
  if (!note) return fail(std::string(kNoNote));
  auto saved = save_feedback_note(dir, *note);
  if (!saved) return fail(saved.error());
  return answer_json(saved_note_to_json_value(std::move(*saved)));
}

CommandAnswer list(const std::filesystem::path& dir) {
  auto notes = list_saved_notes(dir);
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
  return answer_json(saved_note_to_json_value(std::move(*saved)));
}

CommandAnswer locked_body(App& app, const std::string& operation, const std::optional<Note>& note,
                          const std::optional<std::string>& id, const std::optional<std::string>& status) {
  auto guard = feedback_lock().lock();
  if (!guard) return fail(std::string(kLockPoisoned));
  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const auto dir = *data_dir / "feedback";
  if (operation == "save") return save(dir, note);
  if (operation == "list") return list(dir);
  if (operation == "status") return change_status(dir, id, status);
  return fail(std::string(kOperationUnsupported));
}

}  // namespace

PoisonableLock<Unit>& feedback_lock() {
  static PoisonableLock<Unit> lock;
  return lock;
}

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
                                const std::optional<std::string>& id, const std::optional<std::string>& status) {
  // The guard is gone once this catches, so a failure inside leaves the lock
  // marked broken while the page still gets an answer.
  try {
    return locked_body(app, operation, note, id, status);
  } catch (const std::exception& error) {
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
  // A malformed call hears about its arguments before its caller is judged.
  auto operation = arg_string(call, "operation");
  if (!operation) return (void)call.reply.reject(operation.error());
  auto note = arg_optional_record(call, "note", read_note);
  if (!note) return (void)call.reply.reject(note.error());
  auto id = arg_optional_string(call, "id");
  if (!id) return (void)call.reply.reject(id.error());
  auto status = arg_optional_string(call, "status");
  if (!status) return (void)call.reply.reject(status.error());
  if (auto checked = check_feedback_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  call.reply.answer(run_feedback_note(*call.app, *operation, *note, *id, *status));
}

}  // namespace quorvel
