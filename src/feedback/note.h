#pragma once

// Feedback note records (placeholder until feedback notes land).

#include <string>
#include <vector>

#include "platform/command.h"

namespace quorvel {

struct Attachment {
  std::string name;
  std::string data;
};

struct Note {
  std::vector<Attachment> attachments;
};

// Reads the `note` argument: an object or an array.
Result<Note> read_note(const Json& value);

}  // namespace quorvel
