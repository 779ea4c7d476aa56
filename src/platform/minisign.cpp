/*
 * Parses minisign key and signature files sent as base64, then checks signatures with libsodium.
 * Each parser decodes the outer base64, splits it with lines_of, and decodes the second line into
 * a blob of two algorithm bytes, an eight-byte key id, and the key or signature. verify_minisign
 * compares key ids first, then the data signature, then the global signature.
 */
#include "platform/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvel {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits on newlines and drops one trailing carriage return per line; a final newline adds no
// empty line, so a, CR LF, b, LF gives the two lines a and b.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ensure_sodium() { return sodium_init() >= 0; }

}  // namespace

std::string key_id_text(const MinisignKeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Bytes from last to first: an id whose last byte is 0x01 prints as text starting with 01.
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    text += kHex[*byte >> 4];
    text += kHex[*byte & 0xF];
  }
  return text;
}

Result<std::string> decode_base64(std::string_view text) {
  // Three bytes per four characters, plus slack for a partial last group; 8 characters get 9 bytes
  // of room.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Newlines are skipped, and decoding must stop exactly at the end, so trailing non-base64 text
  // fails.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), "\r\n",
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("invalid base64");
  }
  bytes.resize(length);
  return bytes;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
  const auto bad = [](std::string_view why) { return fail("the update public key is unusable: " + std::string(why)); };
  auto file = decode_base64(base64_file);
  if (!file) return bad("it is not base64 text");
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) return bad("it is not a minisign public key file");
  auto raw = decode_base64(lines[1]);
  // 42 bytes: the two-byte algorithm, the eight-byte key id at offset 2 and the 32-byte key at
  // offset 10.
  if (!raw || raw->size() != 42) return bad("its key line is not a minisign public key");
  if (raw->compare(0, 2, "Ed") != 0) return bad("its algorithm is not Ed25519");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
  const auto bad = [](std::string_view why) { return fail("the update signature is unusable: " + std::string(why)); };
  auto file = decode_base64(base64_file);
  if (!file) return bad("it is not base64 text");
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return bad("it is not a minisign signature file");
  }
  auto raw = decode_base64(lines[1]);
  // 74 bytes: algorithm, eight-byte key id and the 64-byte signature at offset 10.
  if (!raw || raw->size() != 74) return bad("its signature line is not a minisign signature");
  MinisignSignature signature;
  // ED marks a signature over the data's hash and Ed one over the data itself; any other tag is
  // refused.
  if (raw->compare(0, 2, "ED") == 0) {
    signature.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return bad("its algorithm is unknown");
  }
  std::memcpy(signature.key_id.data(), raw->data() + 2, 8);
  std::memcpy(signature.signature.data(), raw->data() + 10, 64);
  // Keeps the comment without its prefix; the global signature covers exactly this text.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return bad("its global signature is not 64 bytes of base64");
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data) {
  if (!ensure_sodium()) return fail("the signature library cannot start");
  // Checked first, so a mismatch names both ids instead of reporting a failed signature.
  if (signature.key_id != key.key_id) {
    return fail("the update was signed with key " + key_id_text(signature.key_id) + ", not with the update key " +
                key_id_text(key.key_id));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int checked = -1;
  if (signature.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // An unkeyed hash of crypto_generichash_BYTES_MAX bytes; the signature is then checked against
    // this digest, not the data.
    crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data());
  }
  if (checked != 0) return fail("the update package does not match its signature");

  // The 64 signature bytes followed by the comment text, so a changed comment fails even when the
  // data check passed.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.key.data()) != 0) {
    return fail("the update signature's trusted comment does not match its global signature");
  }
  return {};
}

}  // namespace quorvel
