#include "feedback/note_json.h"

#include <malloc.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/arg_decoding.h"
#include "platform/json_string.h"

namespace quorvel {
namespace {

constexpr std::array<std::string_view, 2> kAttachmentKeys{"name", "data"};

std::string unknown_field(std::string_view key, std::string_view expected) {
  return "unknown field `" + std::string(key) + "`, expected " + std::string(expected);
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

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
      if (i >= value.size()) return fail(invalid_length(i, "struct Note with 6 elements"));
      if (auto set = set_note_field(note, i, value[i]); !set) return fail(set.error());
    }
    if (value.size() > kNoteKeys.size()) return fail(invalid_length(value.size(), "fewer elements in array"));
    return note;
  }
  return fail(invalid_type(value, "struct Note"));
}

namespace {

// The text of an attachment object and of a note object without their values.
constexpr size_t kFixedAttachmentTextSize = sizeof(R"({"data":,"name":})") - 1;
constexpr size_t kFixedNoteTextSize =
    sizeof(R"({"attachments":[],"createdAt":,"description":,"id":,"page":,"status":,"title":,"workspace":})") - 1;
constexpr size_t kReleaseEvery = size_t{16} << 20;

void append_member(std::string& out, std::string_view key, std::string_view text) {
  out += '"';
  out += key;
  out += "\":";
  append_json_string(out, text);
}

}  // namespace

Result<std::string> saved_note_to_pretty_json(const SavedNote& saved) {
  const Note& note = saved.note;
  OrderedJson attachments = OrderedJson::array();
  for (const Attachment& attachment : note.attachments) {
    OrderedJson object;
    object["name"] = attachment.name;
    object["data"] = attachment.data;
    attachments.push_back(std::move(object));
  }
  OrderedJson record;
  record["id"] = note.id;
  record["title"] = note.title;
  record["description"] = note.description;
  record["page"] = note.page;
  record["workspace"] = note.workspace;
  record["attachments"] = std::move(attachments);
  record["createdAt"] = saved.created_at;
  record["status"] = saved.status;
  try {
    // Two-space indent, non-ASCII kept as UTF-8, only the required escapes.
    return record.dump(2);
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

Json attachments_to_json_value(std::vector<Attachment> attachments) {
  Json array = Json::array();
  for (Attachment& attachment : attachments) {
    Json object;
    object["name"] = std::move(attachment.name);
    object["data"] = std::move(attachment.data);
    array.push_back(std::move(object));
  }
  return array;
}

Json saved_note_to_json_value(SavedNote saved) {
  Note& note = saved.note;
  Json object;
  object["id"] = std::move(note.id);
  object["title"] = std::move(note.title);
  object["description"] = std::move(note.description);
  object["page"] = std::move(note.page);
  object["workspace"] = std::move(note.workspace);
  object["attachments"] = attachments_to_json_value(std::move(note.attachments));
  object["createdAt"] = saved.created_at;
  object["status"] = std::move(saved.status);
  return object;
}

std::string saved_notes_to_json_text(std::vector<SavedNote> notes) {
  // The exact length first, so the text is allocated once: growing it would
  // copy hundreds of megabytes and hold two copies for a while.
  size_t size = 2 + (notes.empty() ? 0 : notes.size() - 1);
  // The images are most of the text and hardly ever need an escape: one that
  // needs none is copied as it is rather than scanned a second time.
  std::vector<bool> plain_data;
  for (const SavedNote& saved : notes) {
    const Note& note = saved.note;
    size += kFixedNoteTextSize + std::to_string(saved.created_at).size() + json_string_size(note.description) +
            json_string_size(note.id) + json_string_size(note.page) + json_string_size(saved.status) +
            json_string_size(note.title) + json_string_size(note.workspace);
    if (!note.attachments.empty()) size += note.attachments.size() - 1;
    for (const Attachment& attachment : note.attachments) {
      const size_t data_size = json_string_size(attachment.data);
      plain_data.push_back(data_size == attachment.data.size() + 2);
      size += kFixedAttachmentTextSize + data_size + json_string_size(attachment.name);
    }
  }
  std::string out;
  // The string writer asks for a little room beyond what it writes; without
  // it the last escaped string would double the whole text's allocation.
  out.reserve(size + kJsonStringRoomAhead);
  out += '[';
  size_t released = 0;
  size_t next_data = 0;
  for (SavedNote& saved : notes) {
    if (out.size() > 1) out += ',';
    const Note& note = saved.note;
    // Keys in byte order, as the result object has them.
    out += "{\"attachments\":[";
    for (size_t i = 0; i < note.attachments.size(); ++i) {
      if (i > 0) out += ',';
      out += '{';
      if (plain_data[next_data++]) {
        out += "\"data\":\"";
        out += note.attachments[i].data;
        out += '"';
      } else {
        append_member(out, "data", note.attachments[i].data);
      }
      out += ',';
      append_member(out, "name", note.attachments[i].name);
      out += '}';
    }
    out += "],\"createdAt\":";
    out += std::to_string(saved.created_at);
    out += ',';
    append_member(out, "description", note.description);
    out += ',';
    append_member(out, "id", note.id);
    out += ',';
    append_member(out, "page", note.page);
    out += ',';
    append_member(out, "status", saved.status);
    out += ',';
    append_member(out, "title", note.title);
    out += ',';
    append_member(out, "workspace", note.workspace);
    out += '}';
    // The note is in the text now: let it go, and hand its memory back to the
    // system every few megabytes, so the notes and their text are never both
    // held whole (the allocator would otherwise keep freed notes in its heap).
    for (const Attachment& attachment : note.attachments) released += attachment.data.size();
    saved = SavedNote{};
    if (released >= kReleaseEvery) {
      ::malloc_trim(0);
      released = 0;
    }
  }
  out += ']';
  return out;
}

}  // namespace quorvel
