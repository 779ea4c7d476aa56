/*
 * Tests the Chrome connector install. The install checks the bundled extension key against the
 * registered ID, writes a shell launcher in the runner's config directory, and writes a
 * native-messaging host manifest under HOME that points at that launcher. Each test builds a fresh
 * layout in a TempDir, redirects HOME with ScopedEnv, and runs install_chrome_connector on a host
 * from make_host. It then compares files, permission bits and exact error texts. The cases pin the
 * order of steps: extension and bundled files first, then HOME, then the manifest's directory, the
 * launcher and the manifest last.
 */
#include "runner/connector_install.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <future>

#include "login_helpers.h"
#include "config/origins.h"
#include "platform/platform_facts.h"

namespace quorvel {
namespace {

using namespace login_testing;

// Keeps only the permission bits, including setuid, setgid and sticky, so results compare directly
// with octal literals such as 0700. The file-type bits are masked off.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Copied into a std::string so expected texts can be built with operator+.
const std::string kOrigin(SERVICE_ORIGIN);

// Rebuilds the extension ID the way Chrome does: SHA-256 over the DER public key, take the first
// 16 bytes, and write each 4-bit nibble as a letter from 'a' to 'p'.
TEST(ConnectorKey, TheIdIsTheOneChromeDerivesFromTheKey) {
  // sodium_init returns 1 when already initialised and -1 only on failure, hence GE rather than
  // EQ.
  ASSERT_GE(sodium_init(), 0);
  // 392 base64 characters decode to at most 294 bytes, so a buffer sized to the text is always
  // large enough.
  ASSERT_EQ(CONNECTOR_EXTENSION_KEY.size(), 392u);
  std::vector<unsigned char> der(CONNECTOR_EXTENSION_KEY.size());
  size_t der_length = 0;
  // Uses the original, padded alphabet. With no end pointer the whole text must decode or the call
  // fails.
  ASSERT_EQ(sodium_base642bin(der.data(), der.size(), CONNECTOR_EXTENSION_KEY.data(), CONNECTOR_EXTENSION_KEY.size(),
                              nullptr, &der_length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  unsigned char digest[crypto_hash_sha256_BYTES];
  // Only der_length bytes are hashed, because the buffer is sized to the base64 text and is longer
  // than the decoded key.
  crypto_hash_sha256(digest, der.data(), der_length);
  std::string id;
  for (int i = 0; i < 16; ++i) {
    // Worked example: a digest byte 0x3F gives 'a'+3 = 'd' and then 'a'+15 = 'p'.
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0x0F));
  }
  EXPECT_EQ(id, CONNECTOR_EXTENSION_ID);
}

// The _under form only joins the given home, the browser's host directory, and the host name plus
// .json. The plain form adds the HOME lookup.
TEST(ConnectorPaths, HostManifestUnderHome) {
  EXPECT_EQ(native_host_manifest_path_under("/Users/mina", kMacosChromeHostDir),
            fs::path("/Users/mina/Library/Application Support/Google/Chrome/NativeMessagingHosts/"
                     "com.quorvel.desktop.connector.json"));
  EXPECT_EQ(native_host_manifest_path_under("/home/mina", kLinuxChromeHostDir),
            fs::path("/home/mina/.config/google-chrome/NativeMessagingHosts/com.quorvel.desktop.connector.json"));
  {
    ScopedEnv home("HOME", "/home/mina");
    // With HOME set, the no-argument form uses this platform's kChromeHostDir.
    EXPECT_EQ(native_host_manifest_path(), native_host_manifest_path_under("/home/mina", kChromeHostDir));
  }
  ScopedEnv no_home("HOME", std::nullopt);
  // Without HOME the lookup returns an error value with this exact text rather than a relative
  // path.
  EXPECT_EQ(native_host_manifest_path(), fail(std::string("Home directory is unavailable")));
}

TEST(ConnectorLauncher, QuotesEveryPathAndPassesChromeArgumentsOn) {
  RunnerPaths paths;
  paths.runner_root = "/data/runner";
  paths.node_binary = "/Apps/Mina's Quorvel/runner/node";
  paths.connector_host_script = "/Apps/Mina's Quorvel/runner/server/executor/chrome-extension-host.mjs";
  RunnerHost host(paths, "device-1");
  // Each single quote becomes '\'' (close the quote, an escaped quote, reopen). The outer quotes
  // are not added here, which is why the launcher text and the command below add them.
  EXPECT_EQ(shell_single_quote("/a'b/'c"), "/a'\\''b/'\\''c");
  // A byte that is not valid UTF-8 is replaced by the three bytes shown, not copied raw.
  EXPECT_EQ(shell_single_quote(fs::path("/a\xff")), "/a\xEF\xBF\xBD");
  // exec replaces the shell with node. The quoted "$@" at the end passes Chrome's own arguments
  // through after the fixed --root, --origin and --device pairs.
  EXPECT_EQ(native_host_launcher_text(host),
            "#!/bin/sh\n"
            "exec '/Apps/Mina'\\''s Quorvel/runner/node' "
            "'/Apps/Mina'\\''s Quorvel/runner/server/executor/chrome-extension-host.mjs' --root '/data/runner' "
            "--origin '" +
                kOrigin + "' --device 'device-1' \"$@\"\n");
}

// The script is run for real: a node wrapper in a folder whose name holds a
// quote records which file was started, and the host stand-in records its arguments.
TEST(ConnectorLauncher, ScriptStartsTheBundledNodeWithTheHost) {
  // HOME points inside the temp dir so the manifest lands there. The layout folder's name holds a
  // quote to exercise the launcher's quoting.
  TempDir dir;
  ScopedEnv home("HOME", (dir.path() / "home").string());
  const auto layout = make_layout(dir.path() / "Mina's app");
  auto host = make_host(layout);
  // make_layout made node a link to /usr/bin/node. It is removed first so that write_file creates
  // a new file instead of writing through the link into the machine's node.
  fs::remove(host->node_binary);
  // The wrapper writes its own $0 to a file named started beside itself, then hands every argument
  // to the real node.
  write_file(host->node_binary,
             "#!/bin/sh\nprintf '%s' \"$0\" > \"$(dirname \"$0\")/started\"\nexec /usr/bin/node \"$@\"\n");
  // owner_all gives 0700, so the launcher's exec can run the wrapper.
  fs::permissions(host->node_binary, fs::perms::owner_all);

  ASSERT_TRUE(install_chrome_connector(*host).has_value());
  const auto script = native_host_launcher_path(*host);
  // Mimics Chrome's call with the caller origin and a parent-window flag. 'two words' checks that
  // an argument with a space stays one argument through "$@".
  const std::string command = "'" + shell_single_quote(script) + "' 'chrome-extension://" +
                              std::string(CONNECTOR_EXTENSION_ID) + "/' '--parent-window=0' 'two words'";
  // A zero from std::system means the shell, and so the host it exec'd, exited with status 0.
  ASSERT_EQ(std::system(command.c_str()), 0);

  // A $0 equal to the bundled path shows the launcher ran that node and not one found on PATH.
  EXPECT_EQ(read_file(host->node_binary.parent_path() / "started"), host->node_binary.string());
  // host-record.json under the runner root holds the host script's path and the arguments it
  // received.
  const auto record = Json::parse(read_file(host->runner_root / "host-record.json"));
  EXPECT_EQ(record["script"], host->connector_host_script.string());
  // The launcher's fixed pairs come first, then Chrome's three arguments unchanged and in order.
  EXPECT_EQ(record["args"], Json::array({"--root", host->runner_root.string(), "--origin", kOrigin, "--device",
                                         "device-1", "chrome-extension://" + std::string(CONNECTOR_EXTENSION_ID) + "/",
                                         "--parent-window=0", "two words"}));
}

TEST(ConnectorInstall, WritesBothFilesAndAgainByteForByte) {
  TempDir dir;
  const auto home_dir = dir.path() / "home";
  ScopedEnv home("HOME", home_dir.string());
  const auto layout = make_layout(dir.path());
  auto host = make_host(layout);
  const auto script = host->runner_root / "config" / "quorvel-chrome-connector.sh";
  // A stale launcher with 0644 bits and other content must be overwritten and tightened to 0700.
  write_file(script, "old");
  fs::permissions(script,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  const auto installed = install_chrome_connector(*host);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  // Hard-codes the Linux Chrome host directory under HOME.
  const auto manifest_path = home_dir / ".config/google-chrome/NativeMessagingHosts/com.quorvel.desktop.connector.json";
  // Comparing dumps of an OrderedJson checks the key order as well as the values.
  EXPECT_EQ(installation_json(*installed).dump(), OrderedJson({{"extensionId", CONNECTOR_EXTENSION_ID},
                                                               {"extensionDir", host->extension_dir.string()},
                                                               {"nativeHostName", "com.quorvel.desktop.connector"},
                                                               {"nativeHostManifest", manifest_path.string()}})
                                                      .dump());
  // The manifest is pinned byte for byte: two-space indent, keys in alphabetical order, a path
  // pointing at the launcher, and no trailing newline.
  EXPECT_EQ(read_file(manifest_path),
            "{\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://" +
                std::string(CONNECTOR_EXTENSION_ID) +
                "/\"\n"
                "  ],\n"
                "  \"description\": \"Quorvel desktop Chrome connector\",\n"
                "  \"name\": \"com.quorvel.desktop.connector\",\n"
                "  \"path\": \"" +
                script.string() +
                "\",\n"
                "  \"type\": \"stdio\"\n"
                "}");
  EXPECT_EQ(read_file(script), native_host_launcher_text(*host));
  // 0700 even though the stale file had 0644.
  EXPECT_EQ(mode_of(script), 0700u);

  // A second install must produce identical bytes for both files.
  const auto first_manifest = read_file(manifest_path);
  const auto first_script = read_file(script);
  ASSERT_TRUE(install_chrome_connector(*host).has_value());
  EXPECT_EQ(read_file(manifest_path), first_manifest);
  EXPECT_EQ(read_file(script), first_script);
}

// The extension manifest may be read through a symbolic link. Contrast the links planted at the
// two written files, which are replaced instead.
TEST(ConnectorInstall, SymlinkedExtensionManifestIsAccepted) {
  TempDir dir;
  ScopedEnv home("HOME", (dir.path() / "home").string());
  const auto layout = make_layout(dir.path());
  auto host = make_host(layout);
  const auto manifest = host->extension_dir / "manifest.json";
  fs::rename(manifest, dir.path() / "real-manifest.json");
  fs::create_symlink(dir.path() / "real-manifest.json", manifest);
  EXPECT_TRUE(install_chrome_connector(*host).has_value());
}

TEST(ConnectorInstall, HomeUnsetWritesNothing) {
  TempDir dir;
  const auto layout = make_layout(dir.path());
  auto host = make_host(layout);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(install_chrome_connector(*host), fail(std::string("Home directory is unavailable")));
  // The refusal happens before the launcher is written.
  EXPECT_FALSE(fs::exists(native_host_launcher_path(*host)));
  // The extension is checked before HOME is looked at.
  write_file(host->extension_dir / "manifest.json", R"({"key":"other"})");
  // With HOME still unset, the wrong key is what gets reported, so the key check runs first.
  EXPECT_EQ(install_chrome_connector(*host),
            fail(std::string("Chrome connector extension key does not match the registered extension ID")));
}

// name labels failures, arrange breaks one piece of a fresh host's layout, and message is the
// exact expected error text.
struct RefusalCase {
  const char* name;
  std::function<void(RunnerHost&)> arrange;
  std::string message;
};

TEST(ConnectorInstall, RefusesEachBrokenPieceWithItsText) {
  const std::string key(CONNECTOR_EXTENSION_KEY);
  const std::string mismatch = "Chrome connector extension key does not match the registered extension ID";
  auto manifest_of = [](RunnerHost& h) { return h.extension_dir / "manifest.json"; };
  // Keys are compared exactly. Extra whitespace, a non-string key, or a key that is not at the top
  // level of an object all count as a mismatch. Parse errors and OS errors come through with their
  // library texts.
  const RefusalCase cases[] = {
      {"node missing", [](RunnerHost& h) { fs::remove(h.node_binary); }, "Bundled Node runtime is missing"},
      {"host missing", [](RunnerHost& h) { fs::remove(h.connector_host_script); }, "Chrome connector host is missing"},
      {"manifest missing", [&](RunnerHost& h) { fs::remove(manifest_of(h)); },
       "Chrome connector extension artifact is missing"},
      {"manifest is a directory",
       [&](RunnerHost& h) {
         // A directory at manifest.json is reported the same way as a missing file.
         fs::remove(manifest_of(h));
         fs::create_directory(manifest_of(h));
       },
       "Chrome connector extension artifact is missing"},
      {"key with trailing newline", [&](RunnerHost& h) { write_file(manifest_of(h), R"({"key":")" + key + R"(\n"})"); },
       mismatch},
      {"key with trailing space", [&](RunnerHost& h) { write_file(manifest_of(h), R"({"key":")" + key + R"( "})"); },
       mismatch},
      {"array manifest", [&](RunnerHost& h) { write_file(manifest_of(h), R"([{"key":")" + key + R"("}])"); }, mismatch},
      {"numeric key", [&](RunnerHost& h) { write_file(manifest_of(h), R"({"key":392})"); }, mismatch},
      {"no key", [&](RunnerHost& h) { write_file(manifest_of(h), R"({"name":"x"})"); }, mismatch},
      {"not UTF-8", [&](RunnerHost& h) { write_file(manifest_of(h), "{\"key\":\"\xff\"}"); },
       "stream did not contain valid UTF-8"},
      {"empty file", [&](RunnerHost& h) { write_file(manifest_of(h), ""); },
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"config directory missing", [](RunnerHost& h) { fs::remove_all(h.runner_root / "config"); },
       "No such file or directory (os error 2)"},
  };
  // Each case gets its own temp dir and HOME, so one case's damage cannot reach the next.
  for (const auto& c : cases) {
    TempDir dir;
    const auto home_dir = dir.path() / "home";
    ScopedEnv home("HOME", home_dir.string());
    const auto layout = make_layout(dir.path());
    auto host = make_host(layout);
    c.arrange(*host);
    const auto result = install_chrome_connector(*host);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
    // No refusal, including the missing config directory, leaves a host manifest behind.
    EXPECT_FALSE(fs::exists(native_host_manifest_path_under(home_dir.string(), kChromeHostDir))) << c.name;
  }
}

// umask can only be read by setting it, so it is set to 0 and the old mask is put back straight
// away.
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(ConnectorInstall, NewDirectoriesAndTheManifestKeepDefaultModes) {
  TempDir dir;
  const auto home_dir = dir.path() / "home";
  ScopedEnv home("HOME", home_dir.string());
  const auto layout = make_layout(dir.path());
  auto host = make_host(layout);
  const auto manifest = native_host_manifest_path_under(home_dir.string(), kChromeHostDir);
  ASSERT_TRUE(install_chrome_connector(*host).has_value());
  const mode_t mask = current_umask();
  // Worked example: with umask 022 the new host directory is 0755 and the manifest is 0644.
  EXPECT_EQ(mode_of(manifest.parent_path()), 0777u & ~mask);
  EXPECT_EQ(mode_of(manifest), 0666u & ~mask);

  // A rewrite leaves the manifest's bits as they were.
  fs::permissions(manifest, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(install_chrome_connector(*host).has_value());
  // The 0600 set just before survives the rewrite, so an existing manifest keeps its bits, while
  // the launcher is forced to 0700.
  EXPECT_EQ(mode_of(manifest), 0600u);
}

// Links planted at either file's name: the install puts its own regular file
// there and writes nothing through the link, so nothing outside changes.
TEST(ConnectorInstall, LinksAtTheFileNamesAreReplacedNotFollowed) {
  // Four cases: a link at the launcher or at the host manifest, pointing either to a real file or
  // to nothing.
  enum class Link { to_a_file, dangling };
  struct Case {
    const char* name;
    bool at_launcher;  // else at the host manifest
    Link link;
  } cases[] = {
      {"launcher linked to a file outside", true, Link::to_a_file},
      {"dangling launcher link", true, Link::dangling},
      {"host manifest linked to a file outside", false, Link::to_a_file},
      {"dangling host manifest link", false, Link::dangling},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto home_dir = dir.path() / "home";
    ScopedEnv home("HOME", home_dir.string());
    const auto layout = make_layout(dir.path());
    auto host = make_host(layout);
    const auto launcher = native_host_launcher_path(*host);
    const auto manifest = native_host_manifest_path_under(home_dir.string(), kChromeHostDir);
    const auto planted = c.at_launcher ? launcher : manifest;
    const auto outside = dir.path() / "outside";
    fs::create_directories(outside);
    // The parent directory must exist before a link can be created in it.
    fs::create_directories(planted.parent_path());
    const auto target = outside / "target";
    if (c.link == Link::to_a_file) {
      write_file(target, "kept");
      // 0600 on the target lets the test see any mode change made through the link.
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::create_symlink(target, planted);

    const auto installed = install_chrome_connector(*host);
    ASSERT_TRUE(installed.has_value()) << c.name << ": " << installed.error();
    // symlink_status does not follow links, so a regular type here means the link itself was
    // replaced.
    EXPECT_EQ(fs::symlink_status(planted).type(), fs::file_type::regular) << c.name;
    EXPECT_EQ(read_file(launcher), native_host_launcher_text(*host)) << c.name;
    EXPECT_EQ(mode_of(launcher), 0700u) << c.name;
    EXPECT_EQ(read_file(manifest), native_host_manifest_text(launcher.string())) << c.name;
    if (c.link == Link::to_a_file) {
      EXPECT_EQ(read_file(target), "kept") << c.name;
      // The outside file keeps its content and bits, and it is still the only entry in its
      // directory.
      EXPECT_EQ(mode_of(target), 0600u) << c.name;
      EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << c.name;
    } else {
      // A dangling link must not cause its target to be created.
      EXPECT_TRUE(fs::is_empty(outside)) << c.name;
    }
    // No temporary is left beside either file.
    EXPECT_EQ(std::distance(fs::directory_iterator(manifest.parent_path()), fs::directory_iterator()), 1) << c.name;
    // The config directory holds other entries, so the check only looks for names starting with a
    // dot.
    for (const auto& entry : fs::directory_iterator(launcher.parent_path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << c.name << ": " << entry.path();
    }
  }
}

TEST(ConnectorInstall, ManifestPathEscapesOnlyQuoteAndBackslash) {
  TempDir dir;
  const auto home_dir = dir.path() / "home";
  ScopedEnv home("HOME", home_dir.string());
  // The folder name mixes Hangul, double quotes and a backslash.
  const auto layout = make_layout(dir.path() / "사용자 \"q\" b\\s");
  auto host = make_host(layout);
  ASSERT_TRUE(install_chrome_connector(*host).has_value());
  // Only quotes and backslashes are escaped: "q" becomes \"q\" and b\s becomes b\\s, while the
  // Hangul bytes stay as they are.
  const std::string expected_path =
      dir.path().string() + "/사용자 \\\"q\\\" b\\\\s/data/runner/config/quorvel-chrome-connector.sh";
  const auto manifest = read_file(native_host_manifest_path_under(home_dir.string(), kChromeHostDir));
  EXPECT_NE(manifest.find("\n  \"path\": \"" + expected_path + "\",\n"), std::string::npos) << manifest;
}

// Steps that fail after the extension key was accepted, and what they leave.
TEST(ConnectorInstall, LateFailuresLeaveWhatWasWrittenBefore) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& home, const fs::path& manifest)> arrange;
    std::string message;
    bool launcher_written;
  };
  // A HOME that is a file fails before the launcher is written. A directory at the manifest's name
  // fails after the launcher is written, so the launcher remains.
  const Case cases[] = {
      {"HOME is a file", [](const fs::path& home, const fs::path&) { write_file(home, "not a folder"); },
       "Not a directory (os error 20)", false},
      {"host manifest is a directory",
       [](const fs::path&, const fs::path& manifest) { fs::create_directories(manifest); },
       "Is a directory (os error 21)", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto home_dir = dir.path() / "home";
    ScopedEnv home("HOME", home_dir.string());
    const auto layout = make_layout(dir.path());
    auto host = make_host(layout);
    const auto manifest = native_host_manifest_path_under(home_dir.string(), kChromeHostDir);
    c.arrange(home_dir, manifest);
    EXPECT_EQ(install_chrome_connector(*host), fail(c.message)) << c.name;
    EXPECT_EQ(fs::exists(native_host_launcher_path(*host)), c.launcher_written) << c.name;
    // Checked only when the host directory exists, which it does not when HOME is a file.
    if (fs::is_directory(manifest.parent_path())) {
      // The manifest's temporary did not stay beside the directory in its way.
      EXPECT_EQ(std::distance(fs::directory_iterator(manifest.parent_path()), fs::directory_iterator()), 1) << c.name;
    }
  }
}

// The manifest's path must be UTF-8 text, so a launcher path with a raw 0xFF byte is refused and
// no manifest is written. Shell quoting, by contrast, replaces such a byte.
TEST(ConnectorInstall, ALauncherPathThatIsNotUtf8FailsWithoutAManifest) {
  TempDir dir;
  const auto home_dir = dir.path() / "home";
  ScopedEnv home("HOME", home_dir.string());
  const auto layout = make_layout(dir.path() / "bad\xff");
  auto host = make_host(layout);
  const auto installed = install_chrome_connector(*host);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(), "Chrome connector launcher path is not valid UTF-8");
  EXPECT_FALSE(fs::exists(native_host_manifest_path_under(home_dir.string(), kChromeHostDir)));
}

// Both calls share one host and race on the same two files. Both must succeed, and each final file
// must hold the complete expected text, not a mix.
TEST(ConnectorInstall, TwoInstallsAtOnceBothSucceedWithTheSameFiles) {
  TempDir dir;
  const auto home_dir = dir.path() / "home";
  ScopedEnv home("HOME", home_dir.string());
  const auto layout = make_layout(dir.path());
  auto host = make_host(layout);
  auto first = std::async(std::launch::async, [&] { return install_chrome_connector(*host); });
  auto second = std::async(std::launch::async, [&] { return install_chrome_connector(*host); });
  EXPECT_TRUE(first.get().has_value());
  EXPECT_TRUE(second.get().has_value());
  EXPECT_EQ(read_file(native_host_launcher_path(*host)), native_host_launcher_text(*host));
  EXPECT_EQ(read_file(native_host_manifest_path_under(home_dir.string(), kChromeHostDir)),
            native_host_manifest_text(native_host_launcher_path(*host).string()));
}

}  // namespace
}  // namespace quorvel
