#pragma once

#include <optional>
#include <string>

#include "feedback/note.h"
#include "platform/command.h"

namespace quorvel {

// The body of feedback_note, after its arguments are decoded.
CommandAnswer feedback_note(WebView& caller, App& app, const std::string& operation,
                            const std::optional<Note>& note, const std::optional<std::string>& id,
                            const std::optional<std::string>& status);

}  // namespace quorvel
