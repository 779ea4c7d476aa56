/*
 * Tests the packer's pieces: finding inline script bodies in HTML, forming script hashes in policy
 * form, filling in the service origin placeholder, and the C++ source that generate_source emits.
 * The two generated-source tests build a temporary tree under a mkdtemp directory. They call
 * generate_source with the ui root, two service-view scripts, a lockup file and an origin. They
 * then search the emitted text for table entries, hash lists and byte runs, and remove the tree at
 * the end.
 */
#include "asset_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvel::packer {
namespace {

namespace fs = std::filesystem;

// Cases: a src attribute means no body, while data-src does not; tag names match in any case;
// spaces around = still mark a src; scripts and noscript tags are not script; an unterminated
// script yields nothing.
TEST(InlineScripts, AreTheBodiesOfScriptsWithoutSource) {
  struct Case {
    const char* html;
    std::vector<std::string> bodies;
  };
  const Case cases[] = {
      {"<script src=\"app.js\"></script>", {}},
      {"<script>a()</script><p></p><SCRIPT type=\"module\">b()</SCRIPT>", {"a()", "b()"}},
      {"<script data-src=\"x\">c()</script>", {"c()"}},
      {"<script defer src = 'x.js'></script><script>\n d()\n</script>", {"\n d()\n"}},
      {"<scripts>no</scripts><noscript>no</noscript>", {}},
      {"<script>unterminated", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.bodies) << c.html;
}

TEST(ScriptHashes, AreBase64Sha256InPolicyForm) {
  // SHA-256 of the empty text.
  EXPECT_EQ(csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // 53 characters: the 8 of 'sha256- plus 44 base64 characters for 32 digest bytes plus the
  // closing quote.
  EXPECT_EQ(csp_hash("x").size(), 53u);
}

TEST(BuildValues, PutTheConfiguredOriginInEveryPlaceholder) {
  const std::string script = "a !== __QUORVEL_SERVICE_ORIGIN__ && b === __QUORVEL_SERVICE_ORIGIN__;";
  // Every occurrence of the placeholder becomes the origin as a quoted script string, so each
  // comparison gets its own literal.
  EXPECT_EQ(with_build_values(script, "http://127.0.0.1:8443"),
            "a !== \"http://127.0.0.1:8443\" && b === \"http://127.0.0.1:8443\";");
  EXPECT_EQ(with_build_values("no placeholder", "https://example.test"), "no placeholder");
  // Origins that are empty, or hold a double or single quote, a backslash, a space or a non-ASCII
  // character, are refused with runtime_error.
  for (const char* unusable : {"", "https://a\"b", "https://a\\b", "https://a b", "https://가.kr", "https://a'b"}) {
    EXPECT_THROW(with_build_values(script, unusable), std::runtime_error) << unusable;
  }
}

TEST(GeneratedSource, KeysEveryFileAndSortsTheScriptHashes) {
  std::string dir_template = (fs::temp_directory_path() / "quorvel-pack-test-XXXXXX").string();
  // mkdtemp fills the XXXXXX in the buffer itself, which is why the template is a mutable string
  // passed by data().
  const fs::path root = mkdtemp(dir_template.data());
  const auto write = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  write(root / "ui/index.html", "<script>inline()</script>");
  write(root / "ui/z.js", "z");
  write(root / "ui/deep/a.mjs", "a");
  // The explicit length keeps the embedded NUL, which a plain C string would cut off.
  write(root / "ui/deep/pic.png", std::string("\x89PNG\0", 5));
  write(root / "ui/brand.js", "b(__QUORVEL_SERVICE_ORIGIN__)");
  write(root / "ui/studio.js", "studio \"quoted\"");
  write(root / "ui/feedback.js", "feedback");
  write(root / "plain/lockup.svg", "<svg/>");

  const std::string source = generate_source(root / "ui", root / "ui/studio.js", root / "ui/feedback.js",
                                             root / "plain/lockup.svg", "https://example.test");
  // Table keys are paths under the ui root with a leading slash, at any depth and for any file
  // type.
  for (const char* key : {"\"/index.html\"", "\"/z.js\"", "\"/deep/a.mjs\"", "\"/deep/pic.png\""}) {
    EXPECT_NE(source.find(std::string("table.assets.emplace(") + key), std::string::npos) << key;
  }
  const std::string hash_a = csp_hash("a"), hash_z = csp_hash("z");
  // The hashes of a.mjs and z.js must be emitted in sorted hash order, whatever the order of the
  // files.
  const auto first = source.find("global_script_hashes.push_back(\"" + std::min(hash_a, hash_z));
  const auto second = source.find("global_script_hashes.push_back(\"" + std::max(hash_a, hash_z));
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(source.find("page_script_hashes[\"/index.html\"] = {\"" + csp_hash("inline()")), std::string::npos);
  // A script's hash is that of the bytes served, the origin filled in.
  EXPECT_NE(source.find(csp_hash("b(\"https://example.test\")")), std::string::npos);
  EXPECT_NE(source.find("table.assets.emplace(\"/studio.js\""), std::string::npos);
  fs::remove_all(root);
}

// The bytes of `text` as the generated source lists an array's elements.
std::string as_array_elements(const std::string& text) {
  std::string list;
  // Each byte as its unsigned decimal value and a comma, e.g. "ab" gives "97,98,".
  for (const unsigned char c : text) list += std::to_string(c) + ",";
  return list;
}

TEST(GeneratedSource, StoresEachServiceViewScriptOnceInTheTable) {
  std::string dir_template = (fs::temp_directory_path() / "quorvel-pack-test-XXXXXX").string();
  const fs::path root = mkdtemp(dir_template.data());
  const auto write = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  // Long and repetitive, so that its brotli stream never holds its plain bytes.
  std::string studio, feedback;
  // The comma operator lets one statement append a line to each script on every pass.
  for (int i = 0; i < 200; ++i) studio += "brand(__QUORVEL_SERVICE_ORIGIN__);\n", feedback += "panel();\n";
  write(root / "ui/index.html", "<p></p>");
  write(root / "ui/studio-init.js", studio);
  write(root / "ui/feedback-note.js", feedback);
  write(root / "icons/lockup.svg", "<svg/>");
  write(root / "elsewhere/studio-init.js", studio);

  const std::string source = generate_source(root / "ui", root / "ui/studio-init.js", root / "ui/feedback-note.js",
                                             root / "icons/lockup.svg", "https://example.test");
  // Newlines are removed so that a run of elements split across lines is still found.
  std::string elements = source;  // arrays are broken into lines
  std::erase(elements, '\n');
  // The stored script has the origin filled in, so its plain form is this one, not the file's
  // text.
  const std::string packed_studio = with_build_values(studio, "https://example.test");
  for (const auto& plain : {packed_studio, feedback}) {
    // The first 64 bytes of each service-view script must not appear as plain array elements: the
    // scripts are kept only in their compressed table entries.
    EXPECT_EQ(elements.find(as_array_elements(plain.substr(0, 64))), std::string::npos) << plain.substr(0, 40);
  }
  EXPECT_NE(source.find("table.assets.emplace(\"/studio-init.js\""), std::string::npos);
  EXPECT_NE(source.find("table.assets.emplace(\"/feedback-note.js\""), std::string::npos);
  // The lockup is no script and no asset of the page: it keeps its plain copy.
  EXPECT_NE(elements.find(as_array_elements("<svg/>")), std::string::npos);
  // A script that the table does not hold has no stream to be read from.
  EXPECT_THROW(generate_source(root / "ui", root / "elsewhere/studio-init.js", root / "ui/feedback-note.js",
                               root / "icons/lockup.svg", "https://example.test"),
               std::runtime_error);
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorvel::packer
