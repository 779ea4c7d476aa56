#pragma once

// A faster reader for the common note file: plain, well-formed, each field
// once. Whatever it cannot vouch for is read again by parse_saved_note, so
// every accepted value and every error text is that reader's.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "feedback/note.h"
#include "platform/result.h"

namespace quorvel {

class QuickNoteReader {
 public:
  // Bytes past a text's end that the reader may look at; a text with this
  // much spare capacity is read in place, any other is copied first.
  static constexpr size_t kPadding = 64;

  QuickNoteReader();
  ~QuickNoteReader();
  QuickNoteReader(const QuickNoteReader&) = delete;
  QuickNoteReader& operator=(const QuickNoteReader&) = delete;

  // The same answer as parse_saved_note, for any text.
  Result<SavedNote> parse(const std::string& text);

  // The note, when the quick walk alone can read the text; nothing otherwise.
  std::optional<SavedNote> read_plain(const std::string& text);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace quorvel
