#include "config/embedded_assets.h"

#include <gtest/gtest.h>

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = QUORVEL_SOURCE_DIR;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string decompress(std::span<const uint8_t> stream) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t in_left = stream.size();
  const uint8_t* in = stream.data();
  BrotliDecoderResult result;
  do {
    uint8_t buffer[4096];
    size_t out_left = sizeof buffer;
    uint8_t* next = buffer;
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - out_left);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
  return out;
}

std::string hash(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded) + "'";
}

TEST(EmbeddedAssets, HoldEveryUiFileByteForByteWithTheirScriptHashes) {
  const AssetTable table = embedded_asset_table();
  std::vector<std::string> expected_hashes;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "ui")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(entry.path(), kSource / "ui").generic_string();
    const auto found = table.assets.find(key);
    ASSERT_NE(found, table.assets.end()) << key;
    const std::string plain = read(entry.path());
    EXPECT_EQ(decompress(found->second), plain) << key;
    const auto extension = entry.path().extension();
    if (extension == ".js" || extension == ".mjs") expected_hashes.push_back(hash(plain));
  }
  EXPECT_EQ(table.assets.size(), files);
  std::sort(expected_hashes.begin(), expected_hashes.end());
  EXPECT_EQ(table.global_script_hashes, expected_hashes);
  ASSERT_TRUE(table.page_script_hashes.contains("/index.html"));
  EXPECT_TRUE(table.page_script_hashes.at("/index.html").empty());
}

TEST(EmbeddedAssets, PlainCopiesAreTheFilesThemselves) {
  EXPECT_EQ(embedded_studio_init_script(), read(kSource / "ui/studio-init.js"));
  EXPECT_EQ(embedded_feedback_note_script(), read(kSource / "ui/feedback-note.js"));
  EXPECT_EQ(embedded_lockup_svg(), read(kSource / "icons/quorvel-lockup.svg"));
  const std::string_view studio = embedded_studio_init_script();
  const auto first = studio.find("__QUORVEL_LOCKUP_SVG__");
  ASSERT_NE(first, std::string_view::npos);
  EXPECT_EQ(studio.find("__QUORVEL_LOCKUP_SVG__", first + 1), std::string_view::npos);
}

}  // namespace
}  // namespace quorvel
