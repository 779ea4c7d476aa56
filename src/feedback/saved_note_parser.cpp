// Reads a note file in one pass with the JSON library's event interface: the
// object model would silently keep the last of two equal keys, and a note
// file with a repeated field must be refused.

#include "feedback/saved_note_parser.h"

#include <algorithm>
#include <array>
#include <vector>

#include "feedback/note_json.h"
#include "platform/arg_decoding.h"
#include "platform/json_nesting.h"

namespace quorvel {
namespace {

constexpr size_t kNoField = static_cast<size_t>(-1);

class SavedNoteEvents {
 public:
  using string_t = std::string;
  using binary_t = Json::binary_t;

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(int64_t value) {
    if (at_created_at()) return refuse("invalid value: integer `" + std::to_string(value) + "`, expected u64");
    return scalar(Json(value));
  }
  bool number_unsigned(uint64_t value) {
    if (at_created_at()) {
      saved_.created_at = value;
      return true;
    }
    return scalar(Json(value));
  }
  bool number_float(double value, const std::string&) { return scalar(Json(value)); }
  bool binary(binary_t&) { return refuse("unexpected binary value"); }

  // Strings are copied, not moved out of the library's buffer: the buffer then
  // keeps its size for the next string instead of growing again from nothing,
  // and the copy holds exactly the text.
  bool string(std::string& value) {
    if (skip_depth_ > 0) return true;
    if (levels_.empty()) return refuse(invalid_type(Json(value), "struct SavedNote"));
    switch (levels_.back()) {
      case Level::root: {
        if (field_ == kNoField) return true;
        if (field_ == kAttachmentsField) return refuse(invalid_type(Json(value), "a sequence"));
        if (field_ == kCreatedAtField) return refuse(invalid_type(Json(value), "u64"));
        text_field(field_)->assign(value);
        return true;
      }
      case Level::attachments: return refuse(invalid_type(Json(value), "struct Attachment"));
      case Level::attachment_object:
        (attachment_field_ == 0 ? attachment_.name : attachment_.data).assign(value);
        return true;
      case Level::attachment_array:
        if (attachment_count_ >= 2) return refuse(invalid_length(attachment_count_ + 1, "fewer elements in array"));
        (attachment_count_ == 0 ? attachment_.name : attachment_.data).assign(value);
        ++attachment_count_;
        return true;
    }
    return true;
  }

  bool start_object(size_t) {
    if (++depth_ > kMaxArgNesting) return refuse(nested_too_deep());
    if (skip_depth_ > 0 || starts_ignored_value()) return ++skip_depth_, true;
    if (levels_.empty()) return levels_.push_back(Level::root), true;
    if (levels_.back() == Level::attachments) {
      attachment_ = {};
      attachment_seen_ = {};
      attachment_field_ = kNoField;
      return levels_.push_back(Level::attachment_object), true;
    }
    return scalar(Json::object());
  }

  bool key(std::string& key) {
    if (skip_depth_ > 0) return true;
    if (levels_.back() == Level::root) {
      field_ = kNoField;
      for (size_t i = 0; i < kSavedNoteKeys.size(); ++i) {
        if (kSavedNoteKeys[i] != key) continue;
        if (seen_[i]) return refuse(duplicate_field(key));
        seen_[i] = true;
        field_ = i;
      }
      return true;
    }
    auto field = attachment_field_from_key(key);
    if (!field) return refuse(field.error());
    if (attachment_seen_[*field]) return refuse(duplicate_field(key));
    attachment_seen_[*field] = true;
    attachment_field_ = *field;
    return true;
  }

  bool end_object() {
    --depth_;
    if (skip_depth_ > 0) return --skip_depth_, true;
    const Level level = levels_.back();
    levels_.pop_back();
    if (level == Level::attachment_object) {
      if (!attachment_seen_[0]) return refuse(missing_field("name"));
      if (!attachment_seen_[1]) return refuse(missing_field("data"));
      saved_.note.attachments.push_back(std::move(attachment_));
      return true;
    }
    for (size_t i = 0; i < kSavedNoteKeys.size(); ++i) {
      if (!seen_[i]) return refuse(missing_field(kSavedNoteKeys[i]));
    }
    return true;
  }

  bool start_array(size_t) {
    if (++depth_ > kMaxArgNesting) return refuse(nested_too_deep());
    if (skip_depth_ > 0 || starts_ignored_value()) return ++skip_depth_, true;
    if (levels_.empty()) return refuse(invalid_type(Json::array(), "struct SavedNote"));
    if (levels_.back() == Level::root && field_ == kAttachmentsField) {
      return levels_.push_back(Level::attachments), true;
    }
    if (levels_.back() == Level::attachments) {
      attachment_ = {};
      attachment_count_ = 0;
      return levels_.push_back(Level::attachment_array), true;
    }
    return scalar(Json::array());
  }

  bool end_array() {
    --depth_;
    if (skip_depth_ > 0) return --skip_depth_, true;
    const Level level = levels_.back();
    levels_.pop_back();
    if (level == Level::attachment_array) {
      if (attachment_count_ < 2) return refuse(invalid_length(attachment_count_, "struct Attachment with 2 elements"));
      saved_.note.attachments.push_back(std::move(attachment_));
    }
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& error) {
    std::string text = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (const auto tag_end = text.find("] "); text.starts_with("[json.exception") && tag_end != std::string::npos) {
      text.erase(0, tag_end + 2);
    }
    return refuse(std::move(text));
  }

  const std::string& error() const { return error_; }
  SavedNote take() { return std::move(saved_); }

 private:
  enum class Level { root, attachments, attachment_object, attachment_array };

  bool refuse(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool at_created_at() const {
    return skip_depth_ == 0 && !levels_.empty() && levels_.back() == Level::root && field_ == kCreatedAtField;
  }

  // A member of the root object that the note does not name: its value is read
  // and dropped, whatever it holds.
  bool starts_ignored_value() const { return !levels_.empty() && levels_.back() == Level::root && field_ == kNoField; }

  std::string* text_field(size_t field) {
    Note& n = saved_.note;
    std::string* fields[] = {&n.id, &n.title, &n.description, &n.page, &n.workspace, nullptr, nullptr, &saved_.status};
    return fields[field];
  }

  // Any value that is not a string nor a container opened where one belongs.
  bool scalar(const Json& value) {
    if (skip_depth_ > 0) return true;
    if (levels_.empty()) return refuse(invalid_type(value, "struct SavedNote"));
    switch (levels_.back()) {
      case Level::root:
        if (field_ == kNoField) return true;
        if (field_ == kAttachmentsField) return refuse(invalid_type(value, "a sequence"));
        if (field_ == kCreatedAtField) return refuse(invalid_type(value, "u64"));
        return refuse(invalid_type(value, "a string"));
      case Level::attachments: return refuse(invalid_type(value, "struct Attachment"));
      case Level::attachment_object:
      case Level::attachment_array: return refuse(invalid_type(value, "a string"));
    }
    return false;
  }

  SavedNote saved_;
  std::vector<Level> levels_;
  std::array<bool, 8> seen_{};
  size_t field_ = kNoField;
  size_t skip_depth_ = 0;
  size_t depth_ = 0;
  Attachment attachment_;
  std::array<bool, 2> attachment_seen_{};
  size_t attachment_field_ = kNoField;
  size_t attachment_count_ = 0;
  std::string error_;
};

// In the library's words for any other byte after the value. It counts lines
// by line feeds and columns in bytes, from 1.
std::string nul_after_the_value(std::string_view text, size_t at) {
  const auto before = text.substr(0, at);
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto last_break = before.rfind('\n');
  const size_t column = at - (last_break == std::string_view::npos ? 0 : last_break + 1) + 1;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected end of input";
}

}  // namespace

Result<SavedNote> parse_saved_note(std::string_view text) {
  // The library would skip a byte-order mark; a note file never starts with one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("parse error at line 1, column 1: unexpected byte-order mark");
  // The file may come from anywhere; nesting past the limit is refused in the
  // walk, before any value is built from it.
  SavedNoteEvents events;
  const bool parsed =
      Json::sax_parse(text.data(), text.data() + text.size(), &events, nlohmann::detail::input_format_t::json, true);
  if (!parsed || !events.error().empty()) {
    // Too deep a file is refused as such even where the walk met another fault
    // first; the whole text is scanned only for a file that failed anyway.
    if (events.error() == nested_too_deep() || json_text_nests_deeper_than(text, kMaxArgNesting)) {
      return fail(nested_too_deep());
    }
    return fail(events.error().empty() ? std::string("invalid note file") : events.error());
  }
  // The library takes a NUL for the end of the text, so one after the object
  // would hide whatever follows it; only white space may.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) return fail(nul_after_the_value(text, nul));
  return events.take();
}

}  // namespace quorvel
