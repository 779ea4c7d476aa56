#pragma once

// What a note must satisfy before it is stored.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "feedback/note.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr size_t kMaxDescriptionChars = 8000;
inline constexpr size_t kMaxTitleChars = 160;
inline constexpr size_t kMaxPageBytes = 300;
inline constexpr size_t kMaxWorkspaceBytes = 100;
inline constexpr size_t kMaxAttachments = 5;
inline constexpr size_t kMaxPayloadBytes = 2'800'000;
inline constexpr size_t kMaxNameBytes = 640;
// An image's data is one of these, a comma, then its base64 payload.
inline constexpr std::array<std::string_view, 3> kImagePrefixes{"data:image/png;base64", "data:image/jpeg;base64",
                                                                "data:image/webp;base64"};
inline constexpr size_t kLongestImagePrefixBytes =
    std::ranges::max(kImagePrefixes, {}, [](std::string_view prefix) { return prefix.size(); }).size();

// 36 bytes: hexadecimal digits (either case) with "-" at 8, 13, 18 and 23.
bool is_note_id(std::string_view text);
// Every byte an ASCII letter or digit, "+", "/" or "="; true when empty.
bool is_base64_text(std::string_view bytes);

// The checks of a save, in order; the failure is the text shown to the user.
Status check_note(const Note& note);

}  // namespace quorvel
