/*
 * Pins read_check_input and read_connect_input, which turn parsed JSON into input records. Both
 * accept either an object with named fields or a four-element array in field order. Both ignore
 * unknown keys and refuse with the exact texts shown. The connect reader differs in its
 * expectedAccountKey field and in naming ConnectInput in its messages.
 */
#include "runner/input_records.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Joins the fields with |, showing an absent chromeProfileId as <absent> so it differs from an
// empty string.
std::string check_outcome(const char* json) {
  auto record = read_check_input(Json::parse(json));
  if (!record) return "refused: " + record.error();
  return record->profile_id + "|" + record->workspace_id + "|" + record->account_key + "|" +
         record->chrome_profile_id.value_or("<absent>");
}

std::string connect_outcome(const char* json) {
  auto record = read_connect_input(Json::parse(json));
  if (!record) return "refused: " + record.error();
  return record->profile_id + "|" + record->workspace_id + "|" + record->expected_account_key + "|" +
         record->chrome_profile_id.value_or("<absent>");
}

TEST(CheckInputReader, FormsAndRefusals) {
  struct Case {
    const char* json;
    const char* outcome;
  };
  // A null chromeProfileId reads as absent, while an empty string stays present and empty. Keys
  // are case-sensitive, so ProfileId is just another ignored key. An array needs four elements
  // even when the last one is null.
  const Case cases[] = {
      {R"({"profileId":"p","workspaceId":"w","accountKey":"k"})", "p|w|k|<absent>"},
      {R"({"profileId":"p","workspaceId":"w","accountKey":"k","chromeProfileId":null})", "p|w|k|<absent>"},
      {R"({"profileId":"p","workspaceId":"w","accountKey":"k","chromeProfileId":""})", "p|w|k|"},
      {R"({"profileId":"P Q","workspaceId":"","accountKey":"키","workspaceName":5,"ProfileId":1})", "P Q||키|<absent>"},
      {R"(["p","w","k",null])", "p|w|k|<absent>"},
      {R"(["p","w","k","Default"])", "p|w|k|Default"},
      {R"(["p","w","k"])", "refused: invalid length 3, expected struct CheckInput with 4 elements"},
      {R"([])", "refused: invalid length 0, expected struct CheckInput with 4 elements"},
      {R"(["p",1])", "refused: invalid type: integer `1`, expected a string"},
      {R"(["p","w","k",null,null])", "refused: invalid length 5, expected fewer elements in array"},
      {R"(["p","w","k",false,null])", "refused: invalid type: boolean `false`, expected a string"},
      {R"({"workspaceId":"w"})", "refused: missing field `profileId`"},
      {R"({"profileId":"p","workspaceId":"w"})", "refused: missing field `accountKey`"},
      {R"({"profileId":"p","workspaceId":"w","expectedAccountKey":"k"})", "refused: missing field `accountKey`"},
      {R"({"accountKey":5})", "refused: invalid type: integer `5`, expected a string"},
      {R"({"workspaceId":1.5,"accountKey":true})", "refused: invalid type: boolean `true`, expected a string"},
      {R"({"profileId":"p","workspaceId":"w","accountKey":"k","chromeProfileId":false})",
       "refused: invalid type: boolean `false`, expected a string"},
      {R"({"profileId":null,"workspaceId":"w","accountKey":"k"})", "refused: invalid type: null, expected a string"},
      {R"(null)", "refused: invalid type: null, expected struct CheckInput"},
      {R"("text")", "refused: invalid type: string \"text\", expected struct CheckInput"},
      {R"(7)", "refused: invalid type: integer `7`, expected struct CheckInput"},
  };
  // Where a record has both a wrong type and missing fields, the pinned message is the type error.
  // For workspaceId 1.5 with accountKey true, the message names the boolean.
  for (const auto& c : cases) EXPECT_EQ(check_outcome(c.json), c.outcome) << c.json;
}

TEST(ConnectInputReader, UsesItsOwnFieldAndWords) {
  struct Case {
    const char* json;
    const char* outcome;
  };
  // accountKey counts as missing here, because this reader only knows expectedAccountKey.
  const Case cases[] = {
      {R"({"profileId":"p","workspaceId":"w","expectedAccountKey":"k"})", "p|w|k|<absent>"},
      {R"(["p","w","k","Profile 3"])", "p|w|k|Profile 3"},
      {R"({"profileId":"p","workspaceId":"w","accountKey":"k"})", "refused: missing field `expectedAccountKey`"},
      {R"(["p","w"])", "refused: invalid length 2, expected struct ConnectInput with 4 elements"},
      {R"(true)", "refused: invalid type: boolean `true`, expected struct ConnectInput"},
  };
  for (const auto& c : cases) EXPECT_EQ(connect_outcome(c.json), c.outcome) << c.json;
}

}  // namespace
}  // namespace quorvel
