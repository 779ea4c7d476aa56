/*
 * Checks minisign parsing and verification. A helper parses a trusted public key and a signature
 * file, then verifies data against them. Table-driven cases expect only data signed by the trusted
 * key, under its own key id and with an untouched trusted comment, to pass, and each failure's
 * text must name its reason. A second test feeds malformed key and signature texts to both parsers
 * and expects each to be refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/minisign.h"
#include "support/minisign_test_key.h"

namespace quorvel::testing {
namespace {

using Options = MinisignTestKey::SignOptions;
using Algorithm = MinisignTestKey::Algorithm;

// A signature that fails to parse is returned as the failure, so parse refusals and verification
// refusals both come back as one Status.
Status check(const MinisignTestKey& trusted, const std::string& signature_file, const std::string& data) {
  auto key = parse_minisign_public_key(trusted.public_key_file());
  EXPECT_TRUE(key) << key.error();
  auto signature = parse_minisign_signature(signature_file);
  if (!signature) return fail(signature.error());
  return verify_minisign(*key, *signature, data);
}

TEST(Minisign, VerifiesWhatTheTrustedKeySignedAndNothingElse) {
  const MinisignTestKey key;
  const MinisignTestKey other;
  const std::string package =
      "\x7f"
      "ELF new program bytes";
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    bool valid;
    std::string error_part;
  } cases[] = {
      {"prehashed", key.sign(package), package, true, ""},
      {"legacy", key.sign(package, Options{.algorithm = Algorithm::legacy}), package, true, ""},
      {"empty package", key.sign(""), "", true, ""},
      {"changed package", key.sign(package), package + "!", false, "does not match its signature"},
      {"legacy, changed package", key.sign(package, Options{.algorithm = Algorithm::legacy}), "x" + package, false,
       "does not match its signature"},
      {"another key", other.sign(package), package, false, key_id_text(other.key_id())},
      {"another key claiming our id", other.with_key_id(key.key_id()).sign(package), package, false,
       "does not match its signature"},
      {"our key naming another id", key.with_key_id({1, 2, 3, 4, 5, 6, 7, 8}).sign(package), package, false,
       "0807060504030201"},
      {"trusted comment swapped", key.sign(package, Options{.shown_comment = "timestamp:1\tfile:evil"}), package, false,
       "trusted comment"},
  };
  // A failing case passes only if its error text contains error_part; valid cases leave error_part
  // empty, and it is never checked for them.
  for (const auto& c : cases) {
    const auto verified = check(key, c.signature, c.data);
    EXPECT_EQ(verified.has_value(), c.valid) << c.name;
    if (!verified) {
      EXPECT_NE(verified.error().find(c.error_part), std::string::npos) << c.name << ": " << verified.error();
    }
  }
}

TEST(Minisign, RefusesFilesThatAreNotMinisignFiles) {
  const MinisignTestKey key;
  // Both files are base64 of a multi-line minisign text; decoding them lets the test cut out
  // pieces and re-encode them as broken inputs.
  const std::string signature_file = *decode_base64(key.sign("data"));
  const std::string key_file = *decode_base64(key.public_key_file());
  // Drops everything up to the first newline, leaving a key line with no comment line before it,
  // which the parser must refuse.
  const std::string key_line = key_file.substr(key_file.find('\n') + 1);
  for (const std::string& bad : {std::string("not base64!"), std::string(""), to_base64("untrusted comment: x\n"),
                                 to_base64("untrusted comment: x\nRWQ=\n"), to_base64(key_line),
                                 to_base64("untrusted comment: x\n" + to_base64(std::string(42, 'E')) + "\n"),
                                 key.public_key_file() + "AAAA!"}) {
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
  }
  // Keeps the text up to and including the newline before the last line, so the last line is
  // dropped; starting the search at size() - 2 skips the final newline. For "a\nb\nc\n" the search
  // from index 4 finds the newline at 3, giving "a\nb\n".
  const std::string no_global = signature_file.substr(0, signature_file.rfind('\n', signature_file.size() - 2) + 1);
  for (const std::string& bad :
       {std::string("@@@"), to_base64("untrusted comment: x\n"), to_base64(no_global),
        to_base64("untrusted comment: a\nRWQ=\ntrusted comment: b\nAAAA\n"), key.public_key_file()}) {
    // A valid public key file is among the bad signatures, so the signature parser must tell the
    // two formats apart.
    EXPECT_FALSE(parse_minisign_signature(bad)) << bad;
  }
  // The configured form: a trailing newline in the base64 text is tolerated.
  EXPECT_TRUE(parse_minisign_public_key(key.public_key_file() + "\n"));
}

}  // namespace
}  // namespace quorvel::testing
