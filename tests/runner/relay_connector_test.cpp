/*
 * Checks is_connector_request against a table of path, method and JSON body rows. The table
 * expects a match only for the exact path with no trailing slash or query, the method POST in any
 * letter case but with no extra characters, and an object body whose "action" is exactly the
 * string "extension", extra keys allowed.
 */
#include "runner/desktop_relay.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

const std::string kConnectorPath = "/api/sns-connection";
const Json kExtensionBody = {{"action", "extension"}};

TEST(RelayConnectorTest, PathMethodAndBodyMustAllMatch) {
  struct Case {
    std::string path;
    std::string method;
    Json body;
    bool connector;
  };
  const Case cases[] = {
      {kConnectorPath, "POST", kExtensionBody, true},
      {kConnectorPath, "post", kExtensionBody, true},
      {kConnectorPath, "Post", {{"action", "extension"}, {"extra", 1}}, true},
      {kConnectorPath, "POST ", kExtensionBody, false},
      {kConnectorPath, "PUT", kExtensionBody, false},
      {kConnectorPath, "P\xC3\x96ST", kExtensionBody, false},
      {kConnectorPath + "/", "POST", kExtensionBody, false},
      {kConnectorPath + "?x=1", "POST", kExtensionBody, false},
      {"/API/sns-connection", "POST", kExtensionBody, false},
      {kConnectorPath, "POST", {{"action", "Extension"}}, false},
      {kConnectorPath, "POST", {{"action", Json::array({"extension"})}}, false},
      {kConnectorPath, "POST", Json::array({kExtensionBody}), false},
      {kConnectorPath, "POST", nullptr, false},
  };
  // Streaming the path, method and dumped body names the failing row, since the loop reports no
  // index of its own.
  for (const auto& c : cases) {
    EXPECT_EQ(is_connector_request(c.path, c.method, c.body), c.connector)
        << c.path << " " << c.method << " " << c.body.dump();
  }
}

}  // namespace
}  // namespace quorvel
