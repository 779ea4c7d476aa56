#pragma once

#include <functional>
#include <optional>
#include <string>

#include "feedback/note.h"
#include "platform/command.h"

namespace quorvel {

// The body of feedback_note, after its arguments are decoded: the caller
// check, then the operation. Calls run one at a time, in the arrival line.
CommandAnswer feedback_note(WebView& caller, App& app, const std::string& operation, const std::optional<Note>& note,
                            const std::optional<std::string>& id, const std::optional<std::string>& status);

// The caller check alone: the sending document's URL, read now.
Status check_feedback_caller(WebView& caller);
// The operation alone, for a caller already checked. Once `ending` holds, a
// list is refused (or stops) with kNotesClosing.
CommandAnswer run_feedback_note(App& app, const std::string& operation, const std::optional<Note>& note,
                                const std::optional<std::string>& id, const std::optional<std::string>& status,
                                const std::function<bool()>& ending = nullptr);

// Launcher on its local page, or studio / service-login on the service origin.
bool is_feedback_caller(std::string_view label, std::string_view url);

}  // namespace quorvel
