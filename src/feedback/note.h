#pragma once

// Feedback note records: what the page sends, and what a note file holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct Attachment {
  std::string name;
  std::string data;  // a base64 image data URL
  bool operator==(const Attachment&) const = default;
};

struct Note {
  std::string id;
  std::string title;
  std::string description;
  std::string page;
  std::string workspace;
  std::vector<Attachment> attachments;
  bool operator==(const Note&) const = default;
};

struct SavedNote {
  Note note;
  uint64_t created_at = 0;  // milliseconds since the Unix epoch
  std::string status;
  bool operator==(const SavedNote&) const = default;
};

// The members of a note file: the note's own, then what the store adds.
inline constexpr std::array<std::string_view, 8> kSavedNoteKeys{"id",        "title",       "description", "page",
                                                                "workspace", "attachments", "createdAt",   "status"};
inline constexpr size_t kAttachmentsField = 5;
inline constexpr size_t kCreatedAtField = 6;
// The members of a note as a page sends it.
inline constexpr auto kNoteKeys = std::span(kSavedNoteKeys).first<6>();

}  // namespace quorvel
