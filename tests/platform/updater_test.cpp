/*
 * Tests Updater end to end against a local update server. build validates the settings. check
 * fetches a JSON feed from each endpoint in order and offers the package only when the feed's
 * version is above the running one. download_and_install fetches the linux-x86_64 package,
 * verifies its minisign signature against the configured key and a trusted comment naming the
 * feed's version, then replaces the executable. The fixture writes an old program into a temporary
 * folder, serves the real package, and builds feeds that also list another target. A failing
 * install must leave the old program and no other file beside it.
 */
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
// The key that a build has until its publisher sets one: not a minisign key.
const std::string kUnsetKey =
    "Zk9xTnRiV3pKcUxhY0VtUGdIc1l2QnVSaVdkT2xGa1p0TXhDZXFKbkF5U2hWb0dwWXJEaUx1RWNXbkhzVGJLZm1QcU5hWmxYdlJqWWdCdE9kU2lG"
    "aEN3RXVNcUxrQW5Wc1pyR2pUeVhvSWJEZlcTkRaQ";

// What libcurl says when a URL, or a redirect, leaves https.
const std::string kPlainRefused = "Protocol \"http\" not supported";

// The trusted comment is the program's name, a space and the version; install compares it with the
// feed's version.
MinisignTestKey::SignOptions for_version(const std::string& version) {
  return {.trusted_comment = "vessora-desktop " + version};
}

class UpdaterTest : public ::testing::Test {
 protected:
  // The executable starts as the text "old program" with mode 0755, and failing installs are
  // checked against that text.
  void SetUp() override {
    executable = dir.path() / "vessora-desktop";
    ASSERT_TRUE(write_whole_file(executable, "old program", 0755));
    server.put("pkg/vessora-desktop", kPackage);
  }

  // Uses the fixture key's public key file, so signatures made with key are the trusted ones by
  // default.
  Settings settings(std::vector<std::string> endpoints) const { return settings(endpoints, key.public_key_file()); }
  static Settings settings(std::vector<std::string> endpoints, const std::string& pubkey) {
    return Settings{{"endpoints", endpoints}, {"pubkey", pubkey}};
  }
  UpdaterFacility facility() const {
    return UpdaterFacility{.target = "linux-x86_64", .executable = executable, .network = server.limits()};
  }
  // The running version defaults to 0.2.0 unless a test names another.
  Updater updater_with(const Settings& settings, std::string running = "0.2.0") const {
    auto built = Updater::build(facility(), settings, running);
    EXPECT_TRUE(built) << built.error();
    return *built;
  }
  Updater updater(std::vector<std::string> endpoints, std::string running = "0.2.0") const {
    return updater_with(settings(std::move(endpoints)), std::move(running));
  }
  // Checks `feed_url` and installs what it offers.
  Status check_and_install(const Updater& u) {
    auto offer = u.check();
    if (!offer) return fail("check: " + offer.error());
    // check() returns an optional offer inside a Result: an error means the check failed, and an
    // empty optional means no newer version.
    if (!offer->has_value()) return fail("check: nothing offered");
    return u.download_and_install(**offer);
  }
  // Counts every entry in the temporary folder; 1 means only the program is there, with no update
  // file left behind.
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
  }
  Feed feed(const std::string& version, const std::string& signature,
            const std::string& package = "pkg/vessora-desktop") {
    // The darwin-aarch64 entry makes the updater pick its own target's entry; its package is never
    // served.
    return Feed{{"version", version},
                {"notes", "notes"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms",
                 {{"linux-x86_64", {{"signature", signature}, {"url", server.url(package)}}},
                  {"darwin-aarch64", {{"signature", "AAAA"}, {"url", server.url("pkg/mac.tar.gz")}}}}}};
  }
  // Each test serves its feeds under one name, and each case replaces the feed the previous one
  // served.
  void serve_feed(const Feed& value, const std::string& name = "latest.json") { server.put(name, value.dump()); }
  std::string installed() { return read_whole_file(executable).value_or("<unreadable>"); }

  TempDir dir;
  fs::path executable;
  UpdateServer server;
  MinisignTestKey key;
};

TEST_F(UpdaterTest, BuildRefusesUnusableSettings) {
  const std::string url = server.url("latest.json");
  const UpdaterFacility facility = this->facility();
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
      {Settings{{"endpoints", {url}}, {"pubkey", 7}}, "0.2.0"},
      {Settings{{"endpoints", {url}}, {"pubkey", key.public_key_file()}}, "0.2"},
  };
  for (const auto& c : cases) {
    // In order, the cases are settings that are not an object, no endpoints, an empty endpoint
    // list, a non-string endpoint, endpoints as one string rather than a list, no pubkey, a
    // non-string pubkey, and a running version that is not semantic.
    auto built = Updater::build(facility, c.settings, c.running);
    ASSERT_FALSE(built) << c.settings.dump();
    EXPECT_FALSE(built.error().empty());
  }
  // A well-formed build passes, so the refusals above come from their defects and not from the
  // fixture.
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
  // Only a strictly higher version is offered. A prerelease of the running version ranks lower,
  // equal versions with the same build metadata are not offered, and a release above a running
  // prerelease is offered.
  for (const auto& c : cases) {
    serve_feed(feed(c.feed_version, key.sign(kPackage, for_version(c.feed_version))));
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
      {"nested deeper than 512", "{\"version\":\"0.3.0\",\"x\":" + std::string(513, '[') + std::string(513, ']') + "}",
       "latest.json", "deeper than 512"},
      {"nested 150,000 deep", std::string(150000, '[') + std::string(150000, ']'), "latest.json", "deeper than 512"},
      {"feed over plain http", R"({"version": "0.3.0"})", "plain", kPlainRefused},
      {"feed redirected to plain http", R"({"version": "0.3.0"})", "redirect-plain/latest.json", kPlainRefused},
  };
  // The two nesting cases show the feed parser refuses depth past 512, and 150,000 levels fail
  // with the same text. The missing-feed case asks for missing.json, which is never served, so the
  // server answers 404.
  for (const auto& c : cases) {
    server.put("latest.json", c.body);
    // "plain" selects the server's http address. Refusing anything but https gives libcurl's
    // protocol error, which also appears when an https URL redirects to http.
    const std::string url = c.url_name == "plain" ? server.plain_url("latest.json") : server.url(c.url_name);
    auto checked = updater({url}).check();
    ASSERT_FALSE(checked) << c.name;
    EXPECT_NE(checked.error().find(c.error_part), std::string::npos) << c.name << ": " << checked.error();
  }
  // The error for an unreachable endpoint names its address, so a user can see which endpoint
  // failed.
  auto unreachable = updater({unreachable_url()}).check();
  ASSERT_FALSE(unreachable);
  EXPECT_NE(unreachable.error().find("127.0.0.1"), std::string::npos) << unreachable.error();
}

TEST_F(UpdaterTest, CheckAsksTheEndpointsInOrderUntilOneAnswers) {
  serve_feed(feed("0.3.0", key.sign(kPackage, for_version("0.3.0"))));
  // The unreachable endpoint never reaches the server, so its log starts with the 404 for
  // missing.json; a 404 counts as no answer, and the next endpoint is tried.
  auto checked = updater({unreachable_url(), server.url("missing.json"), server.url("latest.json")}).check();
  ASSERT_TRUE(checked) << checked.error();
  ASSERT_TRUE(checked->has_value());
  // The server logs a request as it answers it; its log is read on another thread.
  ASSERT_TRUE(server.saw("GET /latest.json"));
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /missing.json", "GET /latest.json"}));
}

TEST_F(UpdaterTest, InstallReplacesTheProgramWithTheVerifiedPackage) {
  for (auto algorithm : {MinisignTestKey::Algorithm::prehashed, MinisignTestKey::Algorithm::legacy}) {
    // Resets the program each round; chmod 0700 lets the later 0755 check show that the install
    // sets the mode rather than keeping the old file's.
    ASSERT_TRUE(write_whole_file(executable, "old program"));
    ::chmod(executable.c_str(), 0700);
    // Both minisign algorithms must be accepted, each signed for the feed's version.
    serve_feed(feed("0.3.0", key.sign(kPackage, {.algorithm = algorithm, .trusted_comment = "vessora-desktop 0.3.0"})));
    const Updater u = updater({server.url("latest.json")});
    auto offer = u.check();
    ASSERT_TRUE(offer && offer->has_value());
    auto installed_status = u.download_and_install(**offer);
    ASSERT_TRUE(installed_status) << installed_status.error();
    EXPECT_EQ(installed(), kPackage);
    EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0755));
    // Nothing is left beside the program.
    EXPECT_EQ(files_in_dir(), 1u);
  }
}

TEST_F(UpdaterTest, InstallLeavesTheProgramAloneWhenThePackageIsNotTheSignedOne) {
  const MinisignTestKey other;
  // The real package with extra bytes, so its signature no longer matches.
  server.put("pkg/tampered", kPackage + "# and more\n");
  struct Case {
    const char* name;
    std::string signature;
    std::string package;
    std::string error;  // whole text, or a part of it
  } cases[] = {
      {"download answered 404", key.sign(kPackage, for_version("0.3.0")), "pkg/missing",
       "Download request failed with status: 404"},
      {"tampered package", key.sign(kPackage, for_version("0.3.0")), "pkg/tampered", "does not match its signature"},
      {"signed with another key", other.sign(kPackage, for_version("0.3.0")), "pkg/vessora-desktop",
       key_id_text(other.key_id())},
      {"wrong key id", key.with_key_id({9, 9, 9, 9, 9, 9, 9, 9}).sign(kPackage, for_version("0.3.0")),
       "pkg/vessora-desktop", "0909090909090909"},
      {"trusted comment swapped",
       key.sign(kPackage, {.trusted_comment = "vessora-desktop 0.1.0", .shown_comment = "vessora-desktop 0.3.0"}),
       "pkg/vessora-desktop", "trusted comment"},
      {"signed without a version", key.sign(kPackage), "pkg/vessora-desktop", "vessora-desktop 0.3.0"},
      {"package over plain http", key.sign(kPackage, for_version("0.3.0")), "plain", kPlainRefused},
      {"package redirected to plain http", key.sign(kPackage, for_version("0.3.0")),
       "redirect-plain/pkg/vessora-desktop", kPlainRefused},
  };
  for (const auto& c : cases) {
    Feed served = feed("0.3.0", c.signature, c.package);
    // For the plain case the package URL is swapped for the server's http address, since "plain"
    // is not a served path.
    if (c.package == "plain") served["platforms"]["linux-x86_64"]["url"] = server.plain_url("pkg/vessora-desktop");
    serve_feed(served);
    const Updater u = updater({server.url("latest.json")});
    auto offer = u.check();
    // Every case passes check, so each failure comes from download_and_install alone.
    ASSERT_TRUE(offer && offer->has_value()) << c.name;
    auto outcome = u.download_and_install(**offer);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_NE(outcome.error().find(c.error), std::string::npos) << c.name << ": " << outcome.error();
    EXPECT_EQ(installed(), "old program") << c.name;
    // Every failure leaves the old program and no update file beside it.
    EXPECT_EQ(files_in_dir(), 1u) << c.name;
  }
}

TEST_F(UpdaterTest, AKeyThatCannotVerifyStopsOnlyTheInstall) {
  const std::string not_a_key = to_base64("untrusted comment: x\nnot a key\n");
  // The three keys are the build's unset key, text that is not base64, and base64 of text that is
  // not a key.
  for (const std::string& pubkey : {kUnsetKey, std::string("not base64"), not_a_key}) {
    serve_feed(feed("0.3.0", key.sign(kPackage, for_version("0.3.0"))));
    const Updater u = updater_with(settings({server.url("latest.json")}, pubkey));
    // check still offers 0.3.0 with an unusable key, because the key is needed only to install.
    auto offer = u.check();
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version.text(), "0.3.0");
    auto outcome = u.download_and_install(**offer);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("Cannot install the update: the update public key is unusable"))
        << outcome.error();
  }
  EXPECT_EQ(installed(), "old program");
  EXPECT_EQ(files_in_dir(), 1u);
  // Only feed requests reached the server, so with an unusable key the install stops before the
  // package is fetched.
  for (const auto& request : server.requests()) EXPECT_EQ(request, "GET /latest.json");
}

// Signed the way a publisher signs, with the minisign command itself.
TEST_F(UpdaterTest, InstallTakesOnlyWhatTheConfiguredKeySignedForTheFeedsVersion) {
  // MinisignToolKey signs with the minisign command, so these signatures are in the form a
  // publisher makes.
  const MinisignToolKey publisher;
  const MinisignToolKey stranger;
  const std::string comment = "vessora-desktop 0.3.0";
  server.put("pkg/other", "#!/bin/sh\necho another program\n");
  struct Case {
    const char* name;
    std::string signature;
    std::string package;
    std::string error;  // empty: installed
  } cases[] = {
      {"another package", publisher.sign(kPackage, comment), "pkg/other", "does not match its signature"},
      {"the signature of another package", publisher.sign("#!/bin/sh\necho another program\n", comment),
       "pkg/vessora-desktop", "does not match its signature"},
      {"signed by another key", stranger.sign(kPackage, comment), "pkg/vessora-desktop", "not with the update key"},
      {"minisign's own trusted comment", publisher.sign(kPackage, "timestamp:1760000000\tfile:package"),
       "pkg/vessora-desktop", "not for \"vessora-desktop 0.3.0\""},
      {"an older version's package", publisher.sign(kPackage, "vessora-desktop 0.1.0"), "pkg/vessora-desktop",
       "signed for \"vessora-desktop 0.1.0\""},
      {"a near miss of the version", publisher.sign(kPackage, "vessora-desktop 0.3.0 "), "pkg/vessora-desktop",
       "not for"},
      {"signed for this version", publisher.sign(kPackage, comment), "pkg/vessora-desktop", ""},
  };
  // The trusted comment must equal the program's name and the feed's version exactly: minisign's
  // default comment, an older version and a trailing space are each refused. The last case is the
  // only one that installs.
  for (const auto& c : cases) {
    serve_feed(feed("0.3.0", c.signature, c.package));
    // A fresh updater is built for each case, trusting the publisher's key.
    auto outcome = check_and_install(updater_with(settings({server.url("latest.json")}, publisher.public_key_file())));
    if (c.error.empty()) {
      ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
      EXPECT_EQ(installed(), kPackage);
    } else {
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_NE(outcome.error().find(c.error), std::string::npos) << c.name << ": " << outcome.error();
      EXPECT_EQ(installed(), "old program") << c.name;
    }
    EXPECT_EQ(files_in_dir(), 1u) << c.name;
  }
}

TEST_F(UpdaterTest, DownloadsAreBoundedInSize) {
  // 2,000 spaces before the JSON put the feed over the 1,000-byte limit, although its content is
  // small.
  server.put("big.json", std::string(2000, ' ') + R"({"version": "0.3.0"})");
  const std::string big_package(5000, 'x');
  server.put("pkg/big", big_package);
  // Each limit is checked both on the plain paths and on the server's chunked/ paths.
  for (const std::string& prefix : {std::string(""), std::string("chunked/")}) {
    UpdaterFacility limited = facility();
    limited.feed_max_bytes = 1000;
    limited.package_max_bytes = 4000;
    auto feed_check = Updater::build(limited, settings({server.url(prefix + "big.json")}), "0.2.0")->check();
    ASSERT_FALSE(feed_check) << prefix;
    EXPECT_NE(feed_check.error().find("larger than 1000 bytes"), std::string::npos) << feed_check.error();

    serve_feed(feed("0.3.0", key.sign(big_package, for_version("0.3.0")), prefix + "pkg/big"));
    // The 5,000-byte package is properly signed for 0.3.0, so only the 4,000-byte package limit
    // can stop it.
    auto outcome = check_and_install(*Updater::build(limited, settings({server.url("latest.json")}), "0.2.0"));
    ASSERT_FALSE(outcome) << prefix;
    EXPECT_NE(outcome.error().find("larger than 4000 bytes"), std::string::npos) << outcome.error();
    EXPECT_EQ(installed(), "old program");
  }
}

// The limits here are a second or two; what matters is that the calls end.
TEST_F(UpdaterTest, APeerThatAcceptsAndNeverAnswersEndsTheRequest) {
  const SilentListener silent;
  struct Case {
    const char* name;
    std::string url;
    std::string error_part;
  } cases[] = {
      {"no TLS handshake", silent.url(), "timeout"},
      {"no HTTP answer", server.url("stall/latest.json"), "too slow"},
  };
  for (const auto& c : cases) {
    // "timeout" and "too slow" are the fragments expected for a stalled TLS handshake and a
    // stalled HTTP answer.
    auto checked = updater({c.url}).check();
    ASSERT_FALSE(checked) << c.name;
    EXPECT_NE(checked.error().find(c.error_part), std::string::npos) << c.name << ": " << checked.error();
  }
  // The feed arrives normally but its package URL stalls, so the download, not the check, has to
  // end the request.
  serve_feed(feed("0.3.0", key.sign(kPackage, for_version("0.3.0")), "stall/pkg/vessora-desktop"));
  auto outcome = check_and_install(updater({server.url("latest.json")}));
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().find("too slow"), std::string::npos) << outcome.error();
  EXPECT_EQ(installed(), "old program");
}

TEST_F(UpdaterTest, InstallFailsWithTheSystemTextWhenTheFolderIsGone) {
  // Calls replace_executable directly with a path in a folder that does not exist. The whole error
  // text is fixed, with the OS text appended in the form os_error_text gives.
  auto outcome = replace_executable(dir.path() / "gone" / "vessora-desktop", kPackage);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "cannot install the update: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorvel::testing
