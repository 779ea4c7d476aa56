#pragma once

#include <optional>
#include <string>

#include "feedback/note.h"
#include "platform/command.h"
#include "platform/poisonable_lock.h"

namespace quorvel {

// The body of feedback_note, after its arguments are decoded: the caller
// check, then the operation under the note lock.
CommandAnswer feedback_note(WebView& caller, App& app, const std::string& operation, const std::optional<Note>& note,
                            const std::optional<std::string>& id, const std::optional<std::string>& status);

// The caller check alone: the sending document's URL, read now.
Status check_feedback_caller(WebView& caller);
// The operation alone, for a caller already checked.
CommandAnswer run_feedback_note(App& app, const std::string& operation, const std::optional<Note>& note,
                                const std::optional<std::string>& id, const std::optional<std::string>& status);

// Held by every call of the body after its caller check, on every path.
PoisonableLock<Unit>& feedback_lock();

// Launcher on its local page, or studio / service-login on the service origin.
bool is_feedback_caller(std::string_view label, std::string_view url);

}  // namespace quorvel
