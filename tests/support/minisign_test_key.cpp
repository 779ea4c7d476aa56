/*
 * Builds minisign-format public-key and signature files for tests in two ways: in memory with
 * libsodium, or by running the minisign command. MinisignTestKey holds an Ed25519 key pair and a
 * random 8-byte key id. Its key and signature lines are base64 of an algorithm tag, the key id and
 * raw key or signature bytes, and the finished text file is base64-encoded once more.
 * MinisignToolKey keeps its key files in its own TempDir; its constructor has already written them
 * by the time sign or public_key_file reads them.
 */
#include "support/minisign_test_key.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "platform/file_io.h"
#include "support/update_server.h"

namespace quorvel::testing {
namespace {

// The size is passed, so zero bytes inside keys and signatures are kept rather than ending the
// string.
std::string bytes_of(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// An Ed25519 detached signature is always 64 bytes, so no length is asked for (nullptr).
std::string detached(const std::array<uint8_t, 64>& secret, std::string_view message) {
  std::array<uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret.data());
  return bytes_of(signature.data(), signature.size());
}

}  // namespace

std::string to_base64(std::string_view bytes) {
  std::vector<char> text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return std::string(text.data());
}

MinisignTestKey::MinisignTestKey() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  // The key id is random, not derived from the key, so with_key_id can swap it without touching
  // the keys.
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignTestKey::public_key_file() const {
  // "Ed" plus the 8-byte id plus the 32-byte key is 42 bytes, which base64-encodes to 56
  // characters.
  const std::string raw = "Ed" + bytes_of(key_id_.data(), 8) + bytes_of(public_key_.data(), 32);
  return to_base64("untrusted comment: minisign public key for tests\n" + to_base64(raw) + "\n");
}

std::string MinisignTestKey::sign(std::string_view data, const SignOptions& options) const {
  std::string algorithm = "Ed";
  std::string signature;
  // Prehashed mode signs the 64-byte BLAKE2b hash of the data under the tag "ED"; legacy mode
  // signs the data itself under "Ed".
  if (options.algorithm == Algorithm::prehashed) {
    algorithm = "ED";
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    signature = detached(secret_key_, bytes_of(digest, sizeof digest));
  } else {
    signature = detached(secret_key_, data);
  }
  const std::string global = detached(secret_key_, signature + options.trusted_comment);
  const std::string shown = options.shown_comment.empty() ? options.trusted_comment : options.shown_comment;
  // The four lines are the untrusted comment, the signature line, the trusted comment and the
  // global signature, each ending in a newline.
  const std::string file = "untrusted comment: signature from minisign secret key\n" +
                           to_base64(algorithm + bytes_of(key_id_.data(), 8) + signature) + "\n" +
                           "trusted comment: " + shown + "\n" + to_base64(global) + "\n";
  return to_base64(file);
}

MinisignTestKey MinisignTestKey::with_key_id(const std::array<uint8_t, 8>& id) const {
  // The copy keeps the same key pair, so its signatures still verify against this key while naming
  // another id.
  MinisignTestKey copy = *this;
  copy.key_id_ = id;
  return copy;
}

MinisignToolKey::MinisignToolKey() {
  // Writes key.pub and key.sec into dir_ with no password; run_tool throws if minisign exits
  // nonzero.
  run_tool("/usr/bin/minisign",
           {"-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s", (dir_.path() / "key.sec").string()});
}

std::string MinisignToolKey::public_key_file() const {
  auto file = read_whole_file(dir_.path() / "key.pub");
  if (!file) throw std::runtime_error(file.error());
  return to_base64(*file);
}

// Each call overwrites "package" and package.minisig in dir_, so only the latest signature stays
// on disk.
std::string MinisignToolKey::sign(std::string_view data, const std::string& trusted_comment) const {
  const auto package = dir_.path() / "package";
  if (auto written = write_whole_file(package, data); !written) throw std::runtime_error(written.error());
  run_tool("/usr/bin/minisign",
           {"-S", "-s", (dir_.path() / "key.sec").string(), "-m", package.string(), "-t", trusted_comment});
  auto signature = read_whole_file(dir_.path() / "package.minisig");
  if (!signature) throw std::runtime_error(signature.error());
  return to_base64(*signature);
}

}  // namespace quorvel::testing
