#include "asset_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvel::packer {
namespace {

namespace fs = std::filesystem;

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
  EXPECT_EQ(csp_hash("x").size(), 53u);
}

TEST(BuildValues, PutTheConfiguredOriginInEveryPlaceholder) {
  const std::string script = "a !== __QUORVEL_SERVICE_ORIGIN__ && b === __QUORVEL_SERVICE_ORIGIN__;";
  EXPECT_EQ(with_build_values(script, "http://127.0.0.1:8443"),
            "a !== \"http://127.0.0.1:8443\" && b === \"http://127.0.0.1:8443\";");
  EXPECT_EQ(with_build_values("no placeholder", "https://example.test"), "no placeholder");
  for (const char* unusable : {"", "https://a\"b", "https://a\\b", "https://a b", "https://가.kr", "https://a'b"}) {
    EXPECT_THROW(with_build_values(script, unusable), std::runtime_error) << unusable;
  }
}

TEST(GeneratedSource, KeysEveryFileAndSortsTheScriptHashes) {
  char dir_template[] = "/tmp/quorvel-pack-test-XXXXXX";
  const fs::path root = mkdtemp(dir_template);
  const auto write = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  write(root / "ui/index.html", "<script>inline()</script>");
  write(root / "ui/z.js", "z");
  write(root / "ui/deep/a.mjs", "a");
  write(root / "ui/deep/pic.png", std::string("\x89PNG\0", 5));
  write(root / "ui/brand.js", "b(__QUORVEL_SERVICE_ORIGIN__)");
  write(root / "plain/studio.js", "studio \"quoted\"");
  write(root / "plain/feedback.js", "feedback");
  write(root / "plain/lockup.svg", "<svg/>");

  const std::string source = generate_source(root / "ui", root / "plain/studio.js", root / "plain/feedback.js",
                                             root / "plain/lockup.svg", "https://example.test");
  for (const char* key : {"\"/index.html\"", "\"/z.js\"", "\"/deep/a.mjs\"", "\"/deep/pic.png\""}) {
    EXPECT_NE(source.find(std::string("table.assets.emplace(") + key), std::string::npos) << key;
  }
  const std::string hash_a = csp_hash("a"), hash_z = csp_hash("z");
  const auto first = source.find("global_script_hashes.push_back(\"" + std::min(hash_a, hash_z));
  const auto second = source.find("global_script_hashes.push_back(\"" + std::max(hash_a, hash_z));
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(source.find("page_script_hashes[\"/index.html\"] = {\"" + csp_hash("inline()")), std::string::npos);
  // A script's hash is that of the bytes served, the origin filled in.
  EXPECT_NE(source.find(csp_hash("b(\"https://example.test\")")), std::string::npos);
  EXPECT_NE(source.find("embedded_studio_init_script() { return {reinterpret_cast<const char*>(kStudioInit), 15}"),
            std::string::npos);
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorvel::packer
