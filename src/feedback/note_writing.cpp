#include "feedback/note.h"

namespace quorvel {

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

}  // namespace quorvel
