/*
 * Reads the two command input records from JSON, as an object keyed by name or as a four-element
 * array in field order. Both records go through one reader that takes their three required key
 * names. Only JSON kinds, duplicates, missing fields and array length are checked here. The texts
 * themselves are not judged.
 */
#include "runner/input_records.h"

#include <array>

#include "platform/arg_decoding.h"

namespace quorvel {
namespace {

// Both records: three required texts, then an optional Chrome profile.
struct Fields {
  std::array<std::optional<std::string>, 3> texts;
  std::optional<std::string> chrome_profile_id;
};

constexpr std::string_view kChromeProfileKey = "chromeProfileId";

// An explicit null gives an empty optional, not a failure, so null and an absent chromeProfileId
// read the same.
Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return std::optional(value.get<std::string>());
}

Result<Fields> read_fields(const Json& value, const std::array<std::string_view, 3>& keys, std::string_view record) {
  Fields fields;
  if (value.is_object()) {
    // The flag is needed because a null value leaves the optional empty, so the optional alone
    // would not reveal a second chromeProfileId.
    bool chrome_seen = false;
    for (const auto& [key, member] : value.items()) {
      if (key == kChromeProfileKey) {
        if (chrome_seen) return fail(duplicate_field(key));
        chrome_seen = true;
        auto text = read_optional_text(member);
        if (!text) return fail(text.error());
        fields.chrome_profile_id = std::move(*text);
        continue;
      }
      // Keys that match no name are skipped without error.
      for (size_t i = 0; i < keys.size(); ++i) {
        if (key != keys[i]) continue;
        if (fields.texts[i]) return fail(duplicate_field(key));
        if (!member.is_string()) return fail(invalid_type(member, "a string"));
        fields.texts[i] = member.get<std::string>();
      }
    }
    // Only the first absent key, in the order of `keys`, is reported.
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!fields.texts[i]) return fail(missing_field(keys[i]));
    }
    return fields;
  }
  if (value.is_array()) {
    const std::string expected_length = "struct " + std::string(record) + " with 4 elements";
    for (size_t i = 0; i < keys.size(); ++i) {
      // Here i equals the array's size, so a two-element array is reported as having length 2.
      if (value.size() <= i) return fail(invalid_length(i, expected_length));
      if (!value[i].is_string()) return fail(invalid_type(value[i], "a string"));
      fields.texts[i] = value[i].get<std::string>();
    }
    // The fourth element must be present even though it may be null.
    if (value.size() <= 3) return fail(invalid_length(3, expected_length));
    auto text = read_optional_text(value[3]);
    if (!text) return fail(text.error());
    fields.chrome_profile_id = std::move(*text);
    // The excess length is checked only after the fourth element is read, so a five-element array
    // whose fourth element is a number fails on that type first.
    if (value.size() > 4) return fail(invalid_length(value.size(), "fewer elements in array"));
    return fields;
  }
  return fail(invalid_type(value, "struct " + std::string(record)));
}

}  // namespace

Result<CheckInput> read_check_input(const Json& value) {
  auto fields = read_fields(value, {"profileId", "workspaceId", "accountKey"}, "CheckInput");
  if (!fields) return fail(fields.error());
  // read_fields returns success only with all three optionals set, so these dereferences hold.
  return CheckInput{std::move(*fields->texts[0]), std::move(*fields->texts[1]), std::move(*fields->texts[2]),
                    std::move(fields->chrome_profile_id)};
}

Result<ConnectInput> read_connect_input(const Json& value) {
  auto fields = read_fields(value, {"profileId", "workspaceId", "expectedAccountKey"}, "ConnectInput");
  if (!fields) return fail(fields.error());
  return ConnectInput{std::move(*fields->texts[0]), std::move(*fields->texts[1]), std::move(*fields->texts[2]),
                      std::move(fields->chrome_profile_id)};
}

}  // namespace quorvel
