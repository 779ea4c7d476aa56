/*
 * Turns a parsed JSON value into a Note. read_note accepts either an object keyed by the six field
 * names or a six-element array in declared order, and routes each member through
 * note_field_from_key and set_note_field. set_note_field passes the attachments member to
 * attachments_from_json and read_attachment, which accept the same two shapes with two fields.
 * Every text member must be a JSON string, and the first problem met ends the read with its error,
 * so no partial note is returned.
 */
#include <array>

#include "feedback/note.h"
#include "platform/arg_decoding.h"

namespace quorvel {
namespace {

// Positions here are the field numbers used by set_note_field and the seen arrays, 0 for id
// through 5 for attachments; the same order is the required order of the array form.
constexpr std::array<std::string_view, 6> kNoteKeys{"id", "title", "description", "page", "workspace", "attachments"};
constexpr std::array<std::string_view, 2> kAttachmentKeys{"name", "data"};

std::string unknown_field(std::string_view key, std::string_view expected) {
  return "unknown field `" + std::string(key) + "`, expected " + std::string(expected);
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// In object form each key fills its field and is marked seen; afterwards the first unseen field in
// declared order is reported, so {"data":"x"} fails naming `name`.
Result<Attachment> read_attachment(const Json& value) {
  Attachment attachment;
  std::string* fields[] = {&attachment.name, &attachment.data};
  if (value.is_object()) {
    std::array<bool, 2> seen{};
    for (const auto& [key, member] : value.items()) {
      auto field = attachment_field_from_key(key);
      if (!field) return fail(field.error());
      auto text = read_text(member);
      if (!text) return fail(text.error());
      *fields[*field] = std::move(*text);
      seen[*field] = true;
    }
    for (size_t i = 0; i < seen.size(); ++i) {
      if (!seen[i]) return fail(missing_field(kAttachmentKeys[i]));
    }
    return attachment;
  }
  // A short array fails at its first missing index, so ["a"] reports length 1; extra elements are
  // reported only after both fields are read, so ["a","b","c"] reports length 3.
  if (value.is_array()) {
    for (size_t i = 0; i < 2; ++i) {
      if (i >= value.size()) return fail(invalid_length(i, "struct Attachment with 2 elements"));
      auto text = read_text(value[i]);
      if (!text) return fail(text.error());
      *fields[i] = std::move(*text);
    }
    if (value.size() > 2) return fail(invalid_length(value.size(), "fewer elements in array"));
    return attachment;
  }
  return fail(invalid_type(value, "struct Attachment"));
}

// Stores one member of a note by its field position.
Status set_note_field(Note& note, size_t field, const Json& value) {
  // Position 5 is the attachments; any other position is 0 to 4, coming from note_field_from_key
  // or the array loop, and indexes the five text fields.
  if (field == 5) {
    auto attachments = attachments_from_json(value);
    if (!attachments) return fail(attachments.error());
    note.attachments = std::move(*attachments);
    return {};
  }
  std::string* texts[] = {&note.id, &note.title, &note.description, &note.page, &note.workspace};
  auto text = read_text(value);
  if (!text) return fail(text.error());
  *texts[field] = std::move(*text);
  return {};
}

}  // namespace

Result<size_t> note_field_from_key(std::string_view key) {
  for (size_t i = 0; i < kNoteKeys.size(); ++i) {
    if (kNoteKeys[i] == key) return i;
  }
  return fail(unknown_field(key, "one of `id`, `title`, `description`, `page`, `workspace`, `attachments`"));
}

Result<size_t> attachment_field_from_key(std::string_view key) {
  for (size_t i = 0; i < kAttachmentKeys.size(); ++i) {
    if (kAttachmentKeys[i] == key) return i;
  }
  return fail(unknown_field(key, "`name` or `data`"));
}

Result<std::vector<Attachment>> attachments_from_json(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<Attachment> attachments;
  // An empty array yields no attachments, and the first bad element discards every attachment read
  // before it.
  attachments.reserve(value.size());
  for (const Json& element : value) {
    auto attachment = read_attachment(element);
    if (!attachment) return fail(attachment.error());
    attachments.push_back(std::move(*attachment));
  }
  return attachments;
}

Result<Note> read_note(const Json& value) {
  Note note;
  if (value.is_object()) {
    // A parsed object cannot repeat a key, so seeing each known key once is enough.
    std::array<bool, 6> seen{};
    for (const auto& [key, member] : value.items()) {
      auto field = note_field_from_key(key);
      if (!field) return fail(field.error());
      if (auto set = set_note_field(note, *field, member); !set) return fail(set.error());
      seen[*field] = true;
    }
    for (size_t i = 0; i < seen.size(); ++i) {
      if (!seen[i]) return fail(missing_field(kNoteKeys[i]));
    }
    return note;
  }
  if (value.is_array()) {
    for (size_t i = 0; i < kNoteKeys.size(); ++i) {
      // A four-element array fails here with length 4, after positions 0 to 3 have been set.
      if (i >= value.size()) return fail(invalid_length(i, "struct Note with 6 elements"));
      if (auto set = set_note_field(note, i, value[i]); !set) return fail(set.error());
    }
    if (value.size() > kNoteKeys.size()) return fail(invalid_length(value.size(), "fewer elements in array"));
    return note;
  }
  return fail(invalid_type(value, "struct Note"));
}

}  // namespace quorvel
