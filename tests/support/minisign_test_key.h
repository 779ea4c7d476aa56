#pragma once

// A minisign key pair made for one test with libsodium, writing the public-key
// and signature files as minisign does, base64-encoded as the updater reads
// them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace quorvel::testing {

std::string to_base64(std::string_view bytes);

class MinisignTestKey {
 public:
  MinisignTestKey();  // a fresh key pair with a random key id

  // Base64 of "untrusted comment: ...\n<key line>\n".
  std::string public_key_file() const;

  enum class Algorithm { prehashed, legacy };
  struct SignOptions {
    Algorithm algorithm = Algorithm::prehashed;
    std::string trusted_comment = "timestamp:1760000000\tfile:vessora-desktop";
    // Set to sign the trusted comment shown but carry a different one.
    std::string shown_comment = "";
  };
  // Base64 of the four-line .minisig file for `data`.
  std::string sign(std::string_view data, const SignOptions& options) const;
  std::string sign(std::string_view data) const { return sign(data, SignOptions{}); }

  // A copy that signs with the same secret key but names another key id.
  MinisignTestKey with_key_id(const std::array<uint8_t, 8>& id) const;
  const std::array<uint8_t, 8>& key_id() const { return key_id_; }

 private:
  std::array<uint8_t, 8> key_id_{};
  std::array<uint8_t, 32> public_key_{};
  std::array<uint8_t, 64> secret_key_{};
};

// A key pair made by the real `minisign` command (unencrypted, in a folder
// that goes with the object), signing the way a publisher does.
class MinisignToolKey {
 public:
  MinisignToolKey();

  // Base64 of the .pub file that minisign wrote.
  std::string public_key_file() const;
  // Base64 of the .minisig file of `minisign -S -t <trusted_comment>`.
  std::string sign(std::string_view data, const std::string& trusted_comment) const;

 private:
  TempDir dir_;
};

}  // namespace quorvel::testing
