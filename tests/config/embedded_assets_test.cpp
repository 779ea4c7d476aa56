/*
 * Checks the embedded asset table against the source tree. Every file under ui must be present
 * under its relative path with a leading slash and decompress to that file's bytes. For scripts,
 * the origin placeholder is first replaced by the quoted configured origin. The sorted SHA-256
 * hashes of those scripts must equal the table's global script hashes. Further tests check the
 * plain embedded copies, the branding script's origin test, the launcher page's references and its
 * lack of inline script, and the shape of the injected lockup picture.
 */
#include "config/embedded_assets.h"

#include <gtest/gtest.h>

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = QUORVEL_SOURCE_DIR;
const std::string kOriginPlaceholder = "__QUORVEL_SERVICE_ORIGIN__";
// Adjacent string literals join, so this is the configured origin in double quotes, the form it
// takes in a packed script.
const std::string kOriginLiteral = "\"" QUORVEL_SERVICE_ORIGIN "\"";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A script as the build packs it: the configured origin in its placeholder's place.
std::string packed_script(std::string text) {
  // Each search restarts where the last replacement began, so the quoted origin must not itself
  // contain the placeholder.
  for (size_t at = text.find(kOriginPlaceholder); at != std::string::npos; at = text.find(kOriginPlaceholder, at)) {
    text.replace(at, kOriginPlaceholder.size(), kOriginLiteral);
  }
  return text;
}

// Decodes in 4096-byte chunks, appending what each round produced, until the decoder stops asking
// for more output room. Ending on anything but success fails the test, and whatever was decoded is
// returned anyway.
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

// This is the policy hash form: the SHA-256 digest in standard padded base64, written as
// 'sha256-…' in single quotes. The buffer's length includes the terminating null that
// sodium_bin2base64 writes.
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
  // Each regular file is counted once, so the size check below means the table holds nothing
  // beyond the files under ui.
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "ui")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string key = std::string("/").append(fs::relative(entry.path(), kSource / "ui").generic_string());
    const auto found = table.assets.find(key);
    ASSERT_NE(found, table.assets.end()) << key;
    const auto extension = entry.path().extension();
    const bool script = extension == ".js" || extension == ".mjs";
    // Only .js and .mjs files are packed with the origin, and only their hashes are expected.
    const std::string plain = script ? packed_script(read(entry.path())) : read(entry.path());
    EXPECT_EQ(decompress(found->second), plain) << key;
    if (extension == ".js" || extension == ".mjs") expected_hashes.push_back(hash(plain));
  }
  EXPECT_EQ(table.assets.size(), files);
  std::sort(expected_hashes.begin(), expected_hashes.end());
  EXPECT_EQ(table.global_script_hashes, expected_hashes);
  ASSERT_TRUE(table.page_script_hashes.contains("/index.html"));
  // The page has an entry but no hashes of its own, so all of its script hashes come from the
  // global list.
  EXPECT_TRUE(table.page_script_hashes.at("/index.html").empty());
}

TEST(EmbeddedAssets, PlainCopiesAreTheFilesThemselves) {
  // The studio script's plain copy is packed like the table's copy, while the feedback script's
  // plain copy is the raw file.
  EXPECT_EQ(embedded_studio_init_script(), packed_script(read(kSource / "ui/studio-init.js")));
  EXPECT_EQ(embedded_feedback_note_script(), read(kSource / "ui/feedback-note.js"));
  EXPECT_EQ(embedded_lockup_svg(), read(kSource / "icons/service-page-lockup.svg"));
  // The service pages' lockup is a picture of its own, not the launcher's.
  EXPECT_NE(embedded_lockup_svg(), read(kSource / "ui/quorvel-lockup.svg"));
  const std::string_view studio = embedded_studio_init_script();
  // The lockup placeholder must appear exactly once in the packed studio script.
  const auto first = studio.find("__QUORVEL_LOCKUP_SVG__");
  ASSERT_NE(first, std::string_view::npos);
  EXPECT_EQ(studio.find("__QUORVEL_LOCKUP_SVG__", first + 1), std::string_view::npos);
}

// A build for another service must brand that service's pages: the script
// names no origin of its own, the packed copies name the configured one.
TEST(EmbeddedAssets, TheBrandingScriptComparesWithTheConfiguredOrigin) {
  // The source must use the placeholder in the origin comparison and contain no https URL. Both
  // the plain copy and the table's decompressed copy must compare against the quoted origin and
  // the dev server, with no placeholder left.
  const std::string source = read(kSource / "ui/studio-init.js");
  EXPECT_NE(source.find("location.origin !== " + kOriginPlaceholder), std::string::npos);
  EXPECT_EQ(source.find("https://"), std::string::npos);
  const AssetTable table = embedded_asset_table();
  ASSERT_TRUE(table.assets.contains("/studio-init.js"));
  for (const std::string& packed :
       {std::string(embedded_studio_init_script()), decompress(table.assets.at("/studio-init.js"))}) {
    EXPECT_NE(
        packed.find("location.origin !== " + kOriginLiteral + " && location.origin !== \"http://127.0.0.1:4173\""),
        std::string::npos)
        << packed;
    EXPECT_EQ(packed.find(kOriginPlaceholder), std::string::npos);
  }
}

TEST(EmbeddedAssets, HoldTheLauncherPageAndWhatItLoads) {
  const AssetTable table = embedded_asset_table();
  for (const char* key :
       {"/index.html", "/app.js", "/feedback-note.js", "/style.css", "/dashboard-theme.css", "/quorvel-lockup.svg",
        "/studio-init.js", "/examples/naver-login.png", "/onboarding.test.mjs", "/feedback-note.test.mjs"}) {
    EXPECT_TRUE(table.assets.contains(key)) << key;
  }
  // With the first test tying these hashes to every script under ui, this count means ui holds
  // exactly five .js and .mjs files, the test modules included.
  EXPECT_EQ(table.global_script_hashes.size(), 5u);
  // The page loads its own files by relative references and holds no inline script.
  const std::string page = read(kSource / "ui/index.html");
  for (const char* reference : {"href=\"dashboard-theme.css\"", "href=\"style.css\"", "src=\"quorvel-lockup.svg\"",
                                "<script src=\"app.js\"></script>\n  <script src=\"feedback-note.js\"></script>"}) {
    EXPECT_NE(page.find(reference), std::string::npos) << reference;
  }
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // Whitespace followed by "on", lowercase letters and "=" counts as an inline handler attribute,
  // such as onclick=.
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(\son[a-z]+=)"))) << "inline event handler";
}

TEST(EmbeddedAssets, TheInjectedLockupIsOneLineOfSvgWithItsLabel) {
  const std::string_view svg = embedded_lockup_svg();
  ASSERT_FALSE(svg.empty());
  // The only newline must be the final character. With no newline at all, find returns npos and
  // the check fails.
  EXPECT_EQ(svg.find('\n'), svg.size() - 1);
  for (const char* part : {"<svg ", "width=\"500\"", "height=\"112\"", "role=\"img\"", "aria-label=\"Quorvel\""}) {
    EXPECT_NE(svg.find(part), std::string_view::npos) << part;
  }
  // Two embedded pictures: the mark and the word mark.
  size_t images = 0;
  // Counts occurrences of the base64 PNG data prefix; each search starts one past the last hit.
  for (size_t at = svg.find("data:image/png;base64,"); at != std::string_view::npos;
       at = svg.find("data:image/png;base64,", at + 1)) {
    ++images;
  }
  EXPECT_EQ(images, 2u);
  // The picture must not itself contain the lockup placeholder.
  EXPECT_EQ(svg.find("__QUORVEL_LOCKUP_SVG__"), std::string_view::npos);
}

}  // namespace
}  // namespace quorvel
