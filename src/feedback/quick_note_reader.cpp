// The quick walk accepts only what it can be sure the full reader accepts
// with the same values, and hands everything else back:
// - no "\u" escape anywhere: the two libraries differ on lone surrogates;
// - no byte-order mark: the full reader refuses one, the quick parser skips it;
// - nesting at most kQuickDepth: the full reader's own bound is far deeper;
// - `createdAt` a positive integer: "-0" reads as zero in the quick parser,
//   and a zero is rare enough to leave to the full reader;
// - the eight fields each once with their types, attachments as the two
//   known keys once each or a pair of strings.

#include "feedback/quick_note_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "feedback/saved_note_parser.h"

namespace quorvel {
namespace {

static_assert(QuickNoteReader::kPadding >= simdjson::SIMDJSON_PADDING);

// The note, its attachment list and an attachment; anything deeper lies in an
// ignored member, which the full reader can walk as well.
constexpr size_t kQuickDepth = 8;

using simdjson::dom::element;
using Type = simdjson::dom::element_type;

bool read_string(element value, std::string& out) {
  std::string_view text;
  if (value.get(text) != simdjson::SUCCESS) return false;
  out.assign(text);
  return true;
}

bool read_attachment(element value, Attachment& out) {
  simdjson::dom::array pair;
  if (value.get(pair) == simdjson::SUCCESS) {
    if (pair.size() != 2) return false;
    return read_string(pair.at(0).value_unsafe(), out.name) && read_string(pair.at(1).value_unsafe(), out.data);
  }
  simdjson::dom::object object;
  if (value.get(object) != simdjson::SUCCESS) return false;
  std::array<bool, 2> seen{};
  for (const auto member : object) {
    const size_t field = member.key == "name" ? 0 : member.key == "data" ? 1 : 2;
    if (field == 2 || seen[field]) return false;
    seen[field] = true;
    if (!read_string(member.value, field == 0 ? out.name : out.data)) return false;
  }
  return seen[0] && seen[1];
}

bool read_attachments(element value, std::vector<Attachment>& out) {
  simdjson::dom::array list;
  if (value.get(list) != simdjson::SUCCESS) return false;
  out.resize(list.size());
  size_t i = 0;
  for (const auto item : list) {
    if (!read_attachment(item, out[i++])) return false;
  }
  return true;
}

bool read_created_at(element value, uint64_t& out) {
  if (value.type() == Type::UINT64) {
    out = value.get_uint64().value_unsafe();
    return true;
  }
  if (value.type() != Type::INT64 || value.get_int64().value_unsafe() <= 0) return false;
  out = static_cast<uint64_t>(value.get_int64().value_unsafe());
  return true;
}

bool read_note(element root, SavedNote& saved) {
  simdjson::dom::object object;
  if (root.get(object) != simdjson::SUCCESS) return false;
  Note& n = saved.note;
  std::string* texts[] = {&n.id, &n.title, &n.description, &n.page, &n.workspace, nullptr, nullptr, &saved.status};
  std::array<bool, 8> seen{};
  for (const auto member : object) {
    size_t field = 0;
    while (field < kSavedNoteKeys.size() && kSavedNoteKeys[field] != member.key) ++field;
    if (field == kSavedNoteKeys.size()) continue;
    if (seen[field]) return false;
    seen[field] = true;
    const bool read = field == kAttachmentsField ? read_attachments(member.value, n.attachments)
                      : field == kCreatedAtField ? read_created_at(member.value, saved.created_at)
                                                 : read_string(member.value, *texts[field]);
    if (!read) return false;
  }
  for (const bool s : seen) {
    if (!s) return false;
  }
  return true;
}

}  // namespace

struct QuickNoteReader::Parser {
  simdjson::dom::parser dom;
  bool allocated = false;
};

QuickNoteReader::QuickNoteReader() : parser_(std::make_unique<Parser>()) {}
QuickNoteReader::~QuickNoteReader() = default;

std::optional<SavedNote> QuickNoteReader::read_plain(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF") || text.find("\\u") != std::string::npos) return std::nullopt;
  if (!parser_->allocated) {
    // The depth is fixed at the first allocation; later growth keeps it.
    if (parser_->dom.allocate(std::max<size_t>(text.size(), 4096), kQuickDepth) != simdjson::SUCCESS)
      return std::nullopt;
    parser_->allocated = true;
  }
  element root;
  if (parser_->dom.parse(text).get(root) != simdjson::SUCCESS) return std::nullopt;
  SavedNote saved;
  if (!read_note(root, saved)) return std::nullopt;
  return saved;
}

Result<SavedNote> QuickNoteReader::parse(const std::string& text) {
  if (auto saved = read_plain(text)) return std::move(*saved);
  return parse_saved_note(text);
}

}  // namespace quorvel
