/*
 * Reads the stored note of the id, sets its status and writes it back through the note file's
 * tmp-and-rename replace; a failed read or write returns its error.
 */
#include "feedback/note_file.h"
#include "feedback/note_store.h"

namespace quorvel {

Result<SavedNote> change_note_status(const std::filesystem::path& dir, const std::string& id,
                                     const std::string& status) {
  const auto path = note_file_path(dir, id);
  auto saved = read_note_file(path);
  if (!saved) return fail(saved.error());
  saved->status = status;
  if (auto written = write_note_file(path, *saved); !written) return fail(written.error());
  return saved;
}

}  // namespace quorvel
