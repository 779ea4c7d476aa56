/*
 * Checks how serve_local_asset answers a request path from a table of brotli-compressed assets. An
 * exact key match is decompressed and served with a type taken from its extension, any other path
 * gets a 404, and a stream that fails to decompress gets a 500. The LocalAssets fixture compresses
 * three small files, adds one entry that is plain text rather than brotli, and uses a key
 * containing a space. It also gives the table global and per-page script hashes so the policy
 * header can be checked. The last test repeats the page check against the build's embedded table.
 */
#include "config/asset_response.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "config/embedded_assets.h"

namespace quorvel {
namespace {

std::string brotli(const std::string& plain) {
  // This is the worst-case bound plus some slack. BrotliEncoderCompress writes the real output
  // size back into size, which then trims the buffer.
  size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// This is a view over the string's bytes, not a copy, so the string must outlive any table holding
// it.
std::span<const uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class LocalAssets : public ::testing::Test {
 protected:
  LocalAssets() {
    AssetTable table;
    // These views point into the member strings below: members are initialized before the
    // constructor body runs, even though they are declared after it.
    table.assets["/index.html"] = bytes(page);
    table.assets["/app.js"] = bytes(script);
    table.assets["/a b.css"] = bytes(style);
    table.assets["/broken.svg"] = bytes(broken);
    table.global_script_hashes = {"'sha256-A'", "'sha256-B'"};
    table.page_script_hashes["/index.html"] = {"'sha256-P'"};
    context = build_app_context(table);
  }
  const std::string page = brotli("<!doctype html><title>x</title>");
  const std::string script = brotli("console.log(1);");
  const std::string style = brotli("body{}");
  const std::string broken = "not a brotli stream";
  AppContext context;
};

TEST_F(LocalAssets, ServesEachPathWithItsTypeAndOnlyPagesWithThePolicy) {
  struct Case {
    const char* path;
    int status;
    const char* type;
    const char* body;
    bool policy;
  };
  // The query and fragment are dropped and percent escapes are decoded before lookup, as the
  // decoded paths in the 404 bodies show. The lookup is exact and case-sensitive, so "/", a
  // doubled slash and dot segments find nothing.
  const Case cases[] = {
      {"/index.html", 200, "text/html", "<!doctype html><title>x</title>", true},
      {"/app.js", 200, "text/javascript", "console.log(1);", false},
      {"/app.js?v=2#top", 200, "text/javascript", "console.log(1);", false},
      {"/a%20b.css", 200, "text/css", "body{}", false},
      {"/missing.png", 404, "text/plain", "Not found: /missing.png", false},
      {"/", 404, "text/plain", "Not found: /", false},
      {"/INDEX.HTML", 404, "text/plain", "Not found: /INDEX.HTML", false},
      // Only exact keys are served: nothing is resolved against a directory.
      {"/../index.html", 404, "text/plain", "Not found: /../index.html", false},
      {"/%2e%2e/index.html", 404, "text/plain", "Not found: /../index.html", false},
      {"/%2E%2E%2Findex.html", 404, "text/plain", "Not found: /../index.html", false},
      {"//index.html", 404, "text/plain", "Not found: //index.html", false},
      {"/./app.js", 404, "text/plain", "Not found: /./app.js", false},
      {"/app.js/..", 404, "text/plain", "Not found: /app.js/..", false},
      {"/..%2f..%2fetc%2fpasswd", 404, "text/plain", "Not found: /../../etc/passwd", false},
  };
  for (const auto& c : cases) {
    const AssetResponse response = serve_local_asset(context, c.path);
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(response.content_type, c.type) << c.path;
    EXPECT_EQ(response.body, c.body) << c.path;
    // Only the HTML page carries a header, the policy. Other types and errors carry none.
    EXPECT_EQ(!response.headers.empty(), c.policy) << c.path;
  }
}

// The policy lists the global hashes first and then the page's own, all after 'self'.
TEST_F(LocalAssets, ThePagePolicyListsTheScriptHashesThenThePagesOwn) {
  const AssetResponse response = serve_local_asset(context, "/index.html");
  ASSERT_EQ(response.headers.size(), 1u);
  EXPECT_EQ(response.headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(response.headers[0].second,
            "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B' 'sha256-P'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc: http://ipc.localhost; "
            "object-src 'none'; base-uri 'none'; frame-src 'none'");
}

TEST_F(LocalAssets, ACorruptStreamIsAnErrorNotAnEmptyFile) {
  const AssetResponse response = serve_local_asset(context, "/broken.svg");
  EXPECT_EQ(response.status, 500);
  EXPECT_NE(response.body.find("Cannot read /broken.svg"), std::string::npos);
  // Cutting two bytes off a valid stream must make brotli_decompress report failure rather than
  // return a short result.
  EXPECT_FALSE(brotli_decompress(bytes(script.substr(0, script.size() - 2))));
}

// Extension matching ignores case, as ".SVG" shows, and a name without an extension gets
// application/octet-stream.
TEST(ContentTypes, FollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html"},        {"/a.js", "text/javascript"},
      {"/a.mjs", "text/javascript"},   {"/a.css", "text/css"},
      {"/a.SVG", "image/svg+xml"},     {"/examples/a.png", "image/png"},
      {"/a.json", "application/json"}, {"/LICENSE", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

// Every global script hash of the build's own table must appear in the launcher page's policy.
TEST(EmbeddedAssets, TheLauncherPageIsServedWithEveryScriptHash) {
  const AppContext context = build_app_context(embedded_asset_table());
  const AssetResponse response = serve_local_asset(context, "/index.html");
  ASSERT_EQ(response.status, 200);
  ASSERT_EQ(response.headers.size(), 1u);
  for (const auto& hash : context.assets.global_script_hashes) {
    EXPECT_NE(response.headers[0].second.find(hash), std::string::npos) << hash;
  }
}

}  // namespace
}  // namespace quorvel
