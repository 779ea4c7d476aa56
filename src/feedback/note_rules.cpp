/*
 * Decides whether a note may be stored. check_note tests the id's shape, a non-blank description,
 * character limits on the description and title, byte limits on the page and workspace, and the
 * attachment count. It then checks each attachment's data prefix, payload size and alphabet, and
 * its name length. Every note-level failure gives one message; an attachment failure gives its
 * own.
 */
#include "feedback/note_rules.h"

#include <algorithm>

#include "feedback/feedback_messages.h"
#include "platform/text.h"

namespace quorvel {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Counts scalar values of text that is valid UTF-8: every byte but the continuation bytes.
size_t char_count(std::string_view text) {
  // Counts the bytes that are not of the form 10xxxxxx, so "é", written in two bytes, counts as 1.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The page must be a path that starts with '/', is at most 300 bytes and has no query or fragment
// mark, so "/settings?tab=1" fails.
bool page_ok(std::string_view page) {
  return !page.empty() && page.size() <= kMaxPageBytes && page.front() == '/' &&
         page.find_first_of("?#") == std::string_view::npos;
}

Status check_attachment(const Attachment& attachment) {
  const std::string_view data = attachment.data;
  // Splits at the first comma. Without a comma the data is a format error; a wrong prefix, an
  // empty or oversized payload, a long name or a non-base64 byte is a rejection.
  const size_t comma = data.find(',');
  if (comma == std::string_view::npos) return fail(std::string(kImageFormatInvalid));
  const std::string_view prefix = data.substr(0, comma);
  const std::string_view payload = data.substr(comma + 1);
  const bool ok = std::ranges::find(kImagePrefixes, prefix) != kImagePrefixes.end() && !payload.empty() &&
                  payload.size() <= kMaxPayloadBytes && attachment.name.size() <= kMaxNameBytes &&
                  is_base64_text(payload);
  if (!ok) return fail(std::string(kImageRejected));
  return {};
}

}  // namespace

bool is_note_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_position ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

bool is_base64_text(std::string_view bytes) {
  return std::ranges::all_of(bytes, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  });
}

Status check_note(const Note& note) {
  const bool fields_ok = is_note_id(note.id) && !trim_unicode_whitespace(note.description).empty() &&
                         char_count(note.description) <= kMaxDescriptionChars &&
                         char_count(note.title) <= kMaxTitleChars && page_ok(note.page) &&
                         note.workspace.size() <= kMaxWorkspaceBytes && note.attachments.size() <= kMaxAttachments;
  if (!fields_ok) return fail(std::string(kNoteRejected));
  for (const Attachment& attachment : note.attachments) {
    if (auto checked = check_attachment(attachment); !checked) return checked;
  }
  return {};
}

}  // namespace quorvel
