/*
 * Tests read_note, which turns a JSON value into a Note. The note may be an object keyed by field
 * name or a six-element array in field order, and each attachment may be an object or a
 * two-element pair. Good forms must give equal notes, and every bad form must fail with the
 * reader's exact message, which names the type, field or length at fault.
 */
#include <gtest/gtest.h>

#include "feedback/note_json.h"
#include "note_samples.h"

namespace quorvel::testing {
namespace {

// This attachment object is shared by both note forms, so they describe the same attachment.
const Json kAttachmentObject = {{"name", "a.png"}, {"data", "data:image/png;base64,AA=="}};

Json note_object() {
  return {{"id", kNoteId}, {"title", "t"},    {"description", "d"},
          {"page", "/"},   {"workspace", ""}, {"attachments", Json::array({kAttachmentObject})}};
}

// The elements follow the Note field order: id, title, description, page, workspace, attachments.
Json note_array() { return Json::array({kNoteId, "t", "d", "/", "", Json::array({kAttachmentObject})}); }

TEST(ReadNote, ObjectAndArrayFormsGiveTheSameNote) {
  const Note expected{kNoteId, "t", "d", "/", "", {{"a.png", "data:image/png;base64,AA=="}}};
  const Json attachment_pair = Json::array({"a.png", "data:image/png;base64,AA=="});
  // Only the attachment changes form here, from an object to a name and data pair, inside an
  // object-form note.
  Json object_with_pair = note_object();
  object_with_pair["attachments"] = Json::array({attachment_pair});
  for (const Json& form : {note_object(), note_array(), object_with_pair}) {
    const auto note = read_note(form);
    ASSERT_TRUE(note.has_value()) << form.dump() << ": " << note.error();
    EXPECT_EQ(*note, expected);
  }
}

// Each case pairs a label for failure output with a bad value and the exact error text the reader
// must return.
struct BadNote {
  const char* what;
  Json value;
  const char* error;
};

// Each helper takes its base by value, so one call changes only its own copy of a fresh note. This
// one adds or replaces a member.
Json with(Json base, const std::string& key, Json value) {
  base[key] = std::move(value);
  return base;
}

Json without(Json base, const std::string& key) {
  base.erase(key);
  return base;
}

// Replaces an element of an array-form note, as when a numeric id is put in place of the string.
Json with_element(Json base, size_t index, Json value) {
  base[index] = std::move(value);
  return base;
}

TEST(ReadNote, RefusesWithTheReaderText) {
  Json seven = note_array();
  // A seventh element makes the array too long, and its message differs from the one for a short
  // array.
  seven.push_back("extra");
  Json five = note_array();
  // Erasing index 5 drops the attachments, leaving five elements.
  five.erase(5);
  const BadNote cases[] = {
      {"number", 5, "invalid type: integer `5`, expected struct Note"},
      {"string", "note", "invalid type: string \"note\", expected struct Note"},
      {"boolean", true, "invalid type: boolean `true`, expected struct Note"},
      {"missing id", without(note_object(), "id"), "missing field `id`"},
      {"missing attachments", without(note_object(), "attachments"), "missing field `attachments`"},
      {"extra key", with(note_object(), "extra", 1),
       "unknown field `extra`, expected one of `id`, `title`, `description`, `page`, `workspace`, `attachments`"},
      {"numeric title", with(note_object(), "title", 1), "invalid type: integer `1`, expected a string"},
      {"null workspace", with(note_object(), "workspace", nullptr), "invalid type: null, expected a string"},
      {"attachments as an object", with(note_object(), "attachments", Json::object()),
       "invalid type: map, expected a sequence"},
      {"five elements", five, "invalid length 5, expected struct Note with 6 elements"},
      {"seven elements", seven, "invalid length 7, expected fewer elements in array"},
      {"array with a numeric id", with_element(note_array(), 0, 7), "invalid type: integer `7`, expected a string"},
      {"attachment as a string", with(note_object(), "attachments", Json::array({"a.png"})),
       "invalid type: string \"a.png\", expected struct Attachment"},
      {"attachment without data", with(note_object(), "attachments", Json::array({{{"name", "a"}}})),
       "missing field `data`"},
      {"attachment with an extra key",
       with(note_object(), "attachments", Json::array({{{"name", "a"}, {"data", "b"}, {"size", 1}}})),
       "unknown field `size`, expected `name` or `data`"},
      {"attachment with a numeric name",
       with(note_object(), "attachments", Json::array({{{"name", 1}, {"data", "b"}}})),
       "invalid type: integer `1`, expected a string"},
      {"attachment pair of one", with(note_object(), "attachments", Json::array({Json::array({"a"})})),
       "invalid length 1, expected struct Attachment with 2 elements"},
      {"attachment triple", with(note_object(), "attachments", Json::array({Json::array({"a", "b", "c"})})),
       "invalid length 3, expected fewer elements in array"},
  };
  // ASSERT stops at the first value the reader wrongly accepts, because error() would then have no
  // meaning.
  for (const auto& c : cases) {
    const auto note = read_note(c.value);
    ASSERT_FALSE(note.has_value()) << c.what;
    EXPECT_EQ(note.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace quorvel::testing
