/*
 * Renders saved notes as JSON in three ways: the note file's text with keys in declared order, a
 * Json value for the command's result, and the serialised text of a whole list. That list text is
 * written by hand in the byte order of keys that the Json value gives when dumped. append_member
 * writes one "key":string pair through the shared string escaper.
 */
#include <cstdint>
#include <cstring>

#include "feedback/note.h"
#include "platform/json_string.h"

namespace quorvel {
namespace {

void append_member(std::string& out, std::string_view key, std::string_view text) {
  out += '"';
  out += key;
  out += "\":";
  append_json_string(out, text);
}

}  // namespace

// OrderedJson keeps insertion order, so the file reads id, title, description, page, workspace,
// attachments, createdAt, status.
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
  // An exception thrown while dumping becomes the returned error instead of leaving the function.
  try {
    // Two-space indent, non-ASCII kept as UTF-8, only the required escapes.
    return record.dump(2);
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

// The vector is taken by value and moved from, so a caller that moves its notes in holds no second
// copy of the image data.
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

std::string saved_notes_to_json_text(const std::vector<SavedNote>& notes) {
  // The reserved size is an estimate: 256 bytes per note and 32 per attachment for keys and
  // punctuation, plus the raw text; escapes beyond that make the string grow.
  size_t size = 2;
  for (const SavedNote& saved : notes) {
    size += 256 + saved.note.title.size() + saved.note.description.size() + saved.note.page.size() +
            saved.note.workspace.size() + saved.note.id.size() + saved.status.size();
    for (const Attachment& attachment : saved.note.attachments) size += 32 + attachment.name.size() + attachment.data.size();
  }
  std::string out;
  out.reserve(size);
  out += '[';
  for (const SavedNote& saved : notes) {
    // The text holds only "[" until the first note is written, so every later note gets a leading
    // comma.
    if (out.size() > 1) out += ',';
    const Note& note = saved.note;
    // Keys in byte order, as the result object has them.
    out += "{\"attachments\":[";
    for (size_t i = 0; i < note.attachments.size(); ++i) {
      if (i > 0) out += ',';
      out += '{';
      append_member(out, "data", note.attachments[i].data);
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
  }
  out += ']';
  return out;
}

}  // namespace quorvel
