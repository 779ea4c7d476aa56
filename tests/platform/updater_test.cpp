#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/file_io.h"
#include "platform/updater.h"
#include "support/minisign_test_key.h"
#include "support/update_server.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using Feed = nlohmann::json;
using Settings = nlohmann::ordered_json;

const std::string kPackage = "#!/bin/sh\necho new program\n";

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    executable = dir.path() / "vessora-desktop";
    ASSERT_TRUE(write_whole_file(executable, "old program", 0755));
    server.put("pkg/vessora-desktop", kPackage);
  }

  Settings settings(std::vector<std::string> endpoints) const {
    return Settings{{"endpoints", endpoints}, {"pubkey", key.public_key_file()}};
  }
  Updater updater(std::vector<std::string> endpoints, std::string running = "0.2.0") const {
    auto built = Updater::build(UpdaterFacility{"linux-x86_64", executable}, settings(std::move(endpoints)), running);
    EXPECT_TRUE(built) << built.error();
    return *built;
  }
  Feed feed(const std::string& version, const std::string& signature, const std::string& package = "pkg/vessora-desktop") {
    return Feed{{"version", version},
                {"notes", "notes"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms",
                 {{"linux-x86_64", {{"signature", signature}, {"url", server.url(package)}}},
                  {"darwin-aarch64", {{"signature", "AAAA"}, {"url", server.url("pkg/mac.tar.gz")}}}}}};
  }
  void serve_feed(const Feed& value, const std::string& name = "latest.json") { server.put(name, value.dump()); }
  std::string installed() { return read_whole_file(executable).value_or("<unreadable>"); }

  TempDir dir;
  fs::path executable;
  UpdateServer server;
  MinisignTestKey key;
};

TEST_F(UpdaterTest, BuildRefusesUnusableSettings) {
  const std::string url = server.url("latest.json");
  const UpdaterFacility facility{"linux-x86_64", executable};
  struct Case {
    Settings settings;
    std::string running;
  } cases[] = {
      {Settings::array(), "0.2.0"},
      {Settings{{"pubkey", key.public_key_file()}}, "0.2.0"},
      {Settings{{"endpoints", Settings::array()}, {"pubkey", key.public_key_file()}}, "0.2.0"},
      {Settings{{"endpoints", {1}}, {"pubkey", key.public_key_file()}}, "0.2.0"},
      {Settings{{"endpoints", url}, {"pubkey", key.public_key_file()}}, "0.2.0"},
      {Settings{{"endpoints", {url}}}, "0.2.0"},
      {Settings{{"endpoints", {url}}, {"pubkey", "not base64"}}, "0.2.0"},
      {Settings{{"endpoints", {url}}, {"pubkey", to_base64("untrusted comment: x\nnot a key\n")}}, "0.2.0"},
      {Settings{{"endpoints", {url}}, {"pubkey", key.public_key_file()}}, "0.2"},
  };
  for (const auto& c : cases) {
    auto built = Updater::build(facility, c.settings, c.running);
    ASSERT_FALSE(built) << c.settings.dump();
    EXPECT_FALSE(built.error().empty());
  }
  EXPECT_TRUE(Updater::build(facility, settings({url}), "0.2.0"));
}

TEST_F(UpdaterTest, CheckOffersOnlyAHigherVersion) {
  struct Case {
    std::string feed_version;
    std::string running;
    std::optional<std::string> offered;
  } cases[] = {
      {"0.2.0", "0.2.0", std::nullopt},
      {"0.1.9", "0.2.0", std::nullopt},
      {"0.2.0-beta.1", "0.2.0", std::nullopt},
      {"0.2.0+build.7", "0.2.0+build.7", std::nullopt},
      {"0.3.0", "0.2.0", "0.3.0"},
      {"0.10.0", "0.9.0", "0.10.0"},
      {"0.2.1-rc.1+b.2", "0.2.0", "0.2.1-rc.1+b.2"},
      {"0.2.0", "0.2.0-beta.1", "0.2.0"},
  };
  for (const auto& c : cases) {
    serve_feed(feed(c.feed_version, key.sign(kPackage)));
    auto checked = updater({server.url("latest.json")}, c.running).check();
    ASSERT_TRUE(checked) << checked.error();
    ASSERT_EQ(checked->has_value(), c.offered.has_value()) << c.feed_version << " against " << c.running;
    if (c.offered) {
      EXPECT_EQ((*checked)->version.text(), *c.offered);
    }
  }
}

TEST_F(UpdaterTest, CheckFailsOnAnUnusableFeed) {
  Feed mac_only = feed("0.3.0", key.sign(kPackage));
  mac_only["platforms"].erase("linux-x86_64");
  Feed no_url = feed("0.3.0", key.sign(kPackage));
  no_url["platforms"]["linux-x86_64"].erase("url");
  struct Case {
    const char* name;
    std::string body;
    std::string url_name;
    std::string error_part;
  } cases[] = {
      {"missing feed", "", "missing.json", "status: 404"},
      {"not JSON", "{\"version\": ", "latest.json", "JSON"},
      {"array", "[]", "latest.json", "JSON"},
      {"no version", R"({"platforms": {}})", "latest.json", "version"},
      {"bad version", feed("v0.3.0", key.sign(kPackage)).dump(), "latest.json", "v0.3.0"},
      {"no package for this build", mac_only.dump(), "latest.json", "linux-x86_64"},
      {"no package url", no_url.dump(), "latest.json", "url"},
      {"signature not minisign", feed("0.3.0", "c2lnbmF0dXJl").dump(), "latest.json", "signature"},
  };
  for (const auto& c : cases) {
    server.put("latest.json", c.body);
    auto checked = updater({server.url(c.url_name)}).check();
    ASSERT_FALSE(checked) << c.name;
    EXPECT_NE(checked.error().find(c.error_part), std::string::npos) << c.name << ": " << checked.error();
  }
  auto unreachable = updater({unreachable_url()}).check();
  ASSERT_FALSE(unreachable);
  EXPECT_NE(unreachable.error().find("127.0.0.1"), std::string::npos) << unreachable.error();
}

TEST_F(UpdaterTest, CheckAsksTheEndpointsInOrderUntilOneAnswers) {
  serve_feed(feed("0.3.0", key.sign(kPackage)));
  auto checked = updater({unreachable_url(), server.url("missing.json"), server.url("latest.json")}).check();
  ASSERT_TRUE(checked) << checked.error();
  ASSERT_TRUE(checked->has_value());
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /missing.json", "GET /latest.json"}));
}

TEST_F(UpdaterTest, InstallReplacesTheProgramWithTheVerifiedPackage) {
  for (auto algorithm : {MinisignTestKey::Algorithm::prehashed, MinisignTestKey::Algorithm::legacy}) {
    ASSERT_TRUE(write_whole_file(executable, "old program"));
    ::chmod(executable.c_str(), 0700);
    serve_feed(feed("0.3.0", key.sign(kPackage, {.algorithm = algorithm})));
    const Updater u = updater({server.url("latest.json")});
    auto offer = u.check();
    ASSERT_TRUE(offer && offer->has_value());
    auto installed_status = u.download_and_install(**offer);
    ASSERT_TRUE(installed_status) << installed_status.error();
    EXPECT_EQ(installed(), kPackage);
    EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0755));
    // Nothing is left beside the program.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

TEST_F(UpdaterTest, InstallLeavesTheProgramAloneWhenThePackageIsNotTheSignedOne) {
  const MinisignTestKey other;
  server.put("pkg/tampered", kPackage + "# and more\n");
  struct Case {
    const char* name;
    std::string signature;
    std::string package;
    std::string error;  // whole text, or a part of it
  } cases[] = {
      {"download answered 404", key.sign(kPackage), "pkg/missing", "Download request failed with status: 404"},
      {"tampered package", key.sign(kPackage), "pkg/tampered", "does not match its signature"},
      {"signed with another key", other.sign(kPackage), "pkg/vessora-desktop", key_id_text(other.key_id())},
      {"wrong key id", key.with_key_id({9, 9, 9, 9, 9, 9, 9, 9}).sign(kPackage), "pkg/vessora-desktop",
       "0909090909090909"},
      {"trusted comment swapped",
       key.sign(kPackage, {.trusted_comment = "timestamp:1", .shown_comment = "timestamp:2"}), "pkg/vessora-desktop",
       "trusted comment"},
  };
  for (const auto& c : cases) {
    serve_feed(feed("0.3.0", c.signature, c.package));
    const Updater u = updater({server.url("latest.json")});
    auto offer = u.check();
    ASSERT_TRUE(offer && offer->has_value()) << c.name;
    auto outcome = u.download_and_install(**offer);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_NE(outcome.error().find(c.error), std::string::npos) << c.name << ": " << outcome.error();
    EXPECT_EQ(installed(), "old program") << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.name;
  }
}

TEST_F(UpdaterTest, InstallFailsWithTheSystemTextWhenTheFolderIsGone) {
  auto outcome = replace_executable(dir.path() / "gone" / "vessora-desktop", kPackage);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "cannot install the update: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorvel::testing
