#pragma once

// Minisign public keys and signatures, and their check with libsodium. Both
// arrive as base64 of the whole file that minisign writes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorvel {

using MinisignKeyId = std::array<uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
  MinisignKeyId key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// Key ids as minisign prints them: the eight bytes read as a little-endian
// number, in upper-case hex.
std::string key_id_text(const MinisignKeyId& id);

Result<std::string> decode_base64(std::string_view text);

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// Checks the key id, the signature over `data` and the global signature.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);

}  // namespace quorvel
