/*
 * Keeps the feedback note command as a stub: read_note accepts any object or array as an empty
 * Note, and feedback_note always answers with a not-available error.
 */
#include "feedback/feedback_command.h"
#include "main/command_frame.h"
#include "platform/arg_decoding.h"

namespace quorvel {

Result<Note> read_note(const Json& value) {
  if (!value.is_object() && !value.is_array()) return fail(invalid_type(value, "struct Note"));
  return Note{};
}

CommandAnswer feedback_note(WebView&, App&, const std::string&, const std::optional<Note>&,
                            const std::optional<std::string>&, const std::optional<std::string>&) {
  return std::unexpected(not_available_text("feedback_note"));
}

}  // namespace quorvel
