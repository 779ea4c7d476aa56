#pragma once

// Feedback note records: what the page sends, and what a note file holds.

#include <cstdint>
#include <string>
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

}  // namespace quorvel
