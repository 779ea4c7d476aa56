#include <cstdint>
#include <cstring>

#include "feedback/note.h"

namespace quorvel {
namespace {

// True when one of the eight bytes is below 0x20, a quotation mark or a
// backslash: the whole image payload is scanned this way, a word at a time.
bool word_needs_escape(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const auto has_zero = [&](uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  const bool below_space = ((word - ones * 0x20) & ~word & highs) != 0;
  return below_space || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

// Escapes as the JSON library does: the quotation mark, the backslash and the
// control characters; everything else, non-ASCII included, is copied.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!word_needs_escape(word)) {
        i += 7;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, run);
  out += '"';
}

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

std::string saved_notes_to_json_text(const std::vector<SavedNote>& notes) {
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
