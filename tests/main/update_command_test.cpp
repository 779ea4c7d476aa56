/*
 * Drives the update_app command through dispatch_command against a local update server and checks
 * everything a call can touch. The fixture manages a task runtime, an update lock, an updater
 * facility aimed at a throwaway executable, and a configuration whose feed endpoint and public key
 * each test controls. A test serves a feed, starts a call as a page would, and waits for the
 * runtime to go idle. It then checks the answer, standard error, the lock, the server's request
 * log, the executable's bytes and the restart count. The Reply records whether the lock was still
 * held when the answer arrived, so every captured call also proves the lock was freed before
 * answering.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "config/app_config.h"
#include "main/dispatch_command.h"
#include "config/origins.h"
#include "main/commands/update_lock.h"
#include "platform/file_io.h"
#include "platform/task_runtime.h"
#include "platform/updater.h"
#include "service_fixture.h"
#include "support/minisign_test_key.h"
#include "support/runner_fixture.h"
#include "support/update_server.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using Feed = nlohmann::json;

// Expected whenever the feed's version is not newer than 0.2.0, including the pre-release
// 0.2.0-beta.1; success answers are JSON text, so the quotes are part of it.
const std::string kUpToDate = "\"최신 버전입니다.\"";
const std::string kServerUnreachable = "rejected: 업데이트 서버에 연결하지 못했습니다. 잠시 후 다시 확인해 주세요.";
const std::string kNotConfigured = "rejected: 업데이트 배포 주소와 서명이 아직 설정되지 않았습니다.";
// Failures reach the test as "rejected: " followed by the error text, which is how start builds
// them.
const std::string kInProgress = "rejected: Update already in progress";
const std::string kLauncherOnly = "rejected: This command is available only in the desktop launcher.";
// Returned by call when the future still has no value once the runtime is idle; an install that
// restarts the app shows up this way.
const std::string kNoAnswer = "<no answer>";
// After a successful install the executable must hold exactly these bytes.
const std::string kPackage = "#!/bin/sh\necho 0.3.0\n";
// Written to the executable in SetUp, so a test that still reads these bytes at its end proves no
// install happened.
const std::string kOldProgram = "#!/bin/sh\necho 0.2.0\n";

// The answer for an available newer version, with the version placed inside the quoted text, as in
// offered("0.3.0").
std::string offered(const std::string& version) { return "\"새 버전 " + version + "을 설치할 수 있습니다.\""; }

class UpdateCommand : public ServiceFixture {
 protected:
  // The executable must exist with mode 0755 before the facility points at it, and the package is
  // stored before the feed endpoint is configured; latest.json itself is only served once a test
  // calls serve_feed.
  void SetUp() override {
    ServiceFixture::SetUp();
    runtime = std::make_shared<TaskRuntime>();
    app->manage(runtime);
    lock = std::make_shared<UpdateLock>();
    app->manage(lock);
    executable = dir.path() / "vessora-desktop";
    ASSERT_TRUE(write_whole_file(executable, kOldProgram, 0755));
    app->manage(std::make_shared<UpdaterFacility>(
        UpdaterFacility{.target = "linux-x86_64", .executable = executable, .network = server.limits()}));
    server.put("pkg/vessora-desktop", kPackage);
    configure(server.url("latest.json"));
  }
  // Lets background tasks finish so none outlives the server, directory or lock owned by this
  // fixture.
  void TearDown() override { runtime->wait_idle(); }

  // The compiled configuration with the updater pointed at the stand-in and
  // at the test key, or at the key this build was given.
  void configure(const std::string& feed_url, std::optional<std::string> pubkey = std::nullopt) {
    // Each call builds a fresh context and replaces the managed one, so the last configure wins;
    // tests call it again to switch endpoints.
    auto context = std::make_shared<AppContext>(build_app_context({}));
    context->config.plugins["updater"]["endpoints"] = nlohmann::ordered_json::array({feed_url});
    // Without a pubkey the test key's public key file is used; passing kBuiltKey leaves the
    // compiled key in place.
    if (pubkey != kBuiltKey) context->config.plugins["updater"]["pubkey"] = pubkey.value_or(key.public_key_file());
    app->manage(context);
  }
  static constexpr const char* kBuiltKey = "<the key of this build>";
  void serve_feed(const std::string& version, const std::string& signature, const std::string& package) {
    // The feed also lists a darwin-aarch64 entry, so the updater has to pick the entry matching
    // the facility's linux-x86_64 target.
    const Feed feed{{"version", version},
                    {"platforms",
                     {{"linux-x86_64", {{"signature", signature}, {"url", server.url(package)}}},
                      {"darwin-aarch64", {{"signature", signature}, {"url", server.url("pkg/mac.tar.gz")}}}}}};
    server.put("latest.json", feed.dump());
  }
  void serve_feed(const std::string& version) {
    // Signs the real package with a trusted comment of the program name and this feed version, so
    // the signature agrees with the version the feed claims.
    serve_feed(version, key.sign(kPackage, {.trusted_comment = "vessora-desktop " + version}), "pkg/vessora-desktop");
  }

  // Starts a call as the page would; the future holds the answer text, or
  // "rejected: <text>".
  std::future<std::string> start(Json args, std::shared_ptr<WebView> caller = nullptr) {
    // Shared so the Reply can set it after this frame returns.
    auto answered = std::make_shared<std::promise<std::string>>();
    auto answer = answered->get_future();
    CommandCall c{"update_app", caller ? caller : launcher, app, std::move(args),
                  Reply([this, answered](CommandAnswer a) {
                    // try_lock's result is a temporary dropped at the end of the statement, so a
                    // successful probe releases at once; a failed probe means the command answered
                    // while still holding the lock.
                    if (!lock->try_lock()) ++answered_while_locked;
                    // A success carries its text; an error is prefixed with "rejected: ".
                    answered->set_value(a ? a->text : "rejected: " + a.error());
                  })};
    // Every call, refused ones included, must be handled by the dispatcher rather than passed on.
    EXPECT_EQ(dispatch_command(std::move(c)), Dispatch::handled);
    return answer;
  }
  std::string call(Json args, std::shared_ptr<WebView> caller = nullptr) {
    auto answer = start(std::move(args), std::move(caller));
    runtime->wait_idle();
    // Checking with a zero wait avoids blocking forever on a command that never answers.
    return answer.wait_for(0s) == std::future_status::ready ? answer.get() : kNoAnswer;
  }
  // The same call, with what it wrote to standard error. Nothing else holds
  // the lock, so the call must have freed it before it answered.
  std::pair<std::string, std::string> call_capturing(Json args) {
    ::testing::internal::CaptureStderr();
    // Reset because earlier calls in the same test may already have counted.
    answered_while_locked = 0;
    auto answer = call(std::move(args));
    EXPECT_EQ(answered_while_locked, 0) << "answered before freeing the lock";
    return {answer, ::testing::internal::GetCapturedStderr()};
  }
  bool lock_free() {
    // The guard lives only until the function returns, so probing never leaves the lock taken.
    auto held = lock->try_lock();
    return held != nullptr;
  }
  // An unreadable file yields a marker that matches neither program text.
  std::string program() { return read_whole_file(executable).value_or("<unreadable>"); }

  TempDir dir;
  std::filesystem::path executable;
  UpdateServer server;
  MinisignTestKey key;
  std::shared_ptr<TaskRuntime> runtime;
  std::shared_ptr<UpdateLock> lock;
  // Atomic because the Reply may run on a runtime thread.
  std::atomic<int> answered_while_locked{0};
};

// Equal, older and pre-release versions answer up to date whether or not install is asked; newer
// versions, including 0.2.1-rc.2+b7 with build metadata, are only offered here because install is
// false.
TEST_F(UpdateCommand, AnswersWhatTheFeedOffers) {
  struct Case {
    std::string feed_version;
    bool install;
    std::string answer;
  } cases[] = {
      {"0.2.0", false, kUpToDate},        {"0.2.0", true, kUpToDate},
      {"0.1.0", false, kUpToDate},        {"0.1.0", true, kUpToDate},
      {"0.2.0-beta.1", false, kUpToDate}, {"0.2.0-beta.1", true, kUpToDate},
      {"0.3.0", false, offered("0.3.0")}, {"0.2.1-rc.2+b7", false, offered("0.2.1-rc.2+b7")},
  };
  for (const auto& c : cases) {
    serve_feed(c.feed_version);
    const auto [answer, errors] = call_capturing({{"install", c.install}});
    EXPECT_EQ(answer, c.answer) << c.feed_version << " install " << c.install;
    EXPECT_EQ(errors, "") << c.feed_version;
    EXPECT_TRUE(lock_free()) << c.feed_version;
  }
  // Nothing was downloaded and nothing restarted.
  for (const auto& request : server.requests()) EXPECT_EQ(request, "GET /latest.json");
  EXPECT_EQ(program(), kOldProgram);
  EXPECT_EQ(app->restarts(), 0);
}

TEST_F(UpdateCommand, AFailedCheckGivesTheServerMessageAndOneLineOnStandardError) {
  // An unreachable host and a feed path the server lacks must both end in the same server message.
  for (const std::string& url : std::vector<std::string>{unreachable_url(), server.url("missing.json")}) {
    configure(url);
    for (bool install : {false, true}) {
      const auto [answer, errors] = call_capturing({{"install", install}});
      EXPECT_EQ(answer, kServerUnreachable) << url;
      EXPECT_TRUE(errors.starts_with("Update check failed: ")) << errors;
      // Exactly one newline: the failure is logged as a single line.
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
      EXPECT_TRUE(errors.ends_with("\n"));
      EXPECT_TRUE(lock_free());
    }
  }
}

TEST_F(UpdateCommand, AStalledCheckEndsAsACheckErrorAndFreesTheLock) {
  const SilentListener silent;
  // Neither endpoint answers in time, yet the call must still end as a check failure and free the
  // lock.
  for (const std::string& url : {silent.url(), server.url("stall/latest.json")}) {
    configure(url);
    const auto [answer, errors] = call_capturing({{"install", false}});
    EXPECT_EQ(answer, kServerUnreachable) << url;
    EXPECT_TRUE(errors.starts_with("Update check failed: ")) << errors;
    EXPECT_TRUE(lock_free()) << url;
  }
  // A normal feed afterwards proves the lock and runtime were left usable.
  configure(server.url("latest.json"));
  serve_feed("0.3.0");
  EXPECT_EQ(call({{"install", false}}), offered("0.3.0"));
}

// The key a build has until its publisher sets one cannot verify anything:
// it must not stop the check, only the install, and before anything changes.
TEST_F(UpdateCommand, ChecksWithTheKeyOfThisBuildAndRefusesToInstallWithAnUnusableOne) {
  serve_feed("0.3.0");
  configure(server.url("latest.json"), kBuiltKey);
  // Confirms the kept key is the compiled kUpdaterPubkey.
  ASSERT_EQ(build_app_config().plugins.at("updater").at("pubkey"), std::string(kUpdaterPubkey));
  EXPECT_EQ(call({{"install", false}}), offered("0.3.0"));
  serve_feed("0.2.0");
  EXPECT_EQ(call({{"install", true}}), kUpToDate);
  serve_feed("0.3.0");
  // The refusal is only checked when the compiled key fails to parse; with a usable compiled key
  // this block is skipped.
  if (!parse_minisign_public_key(kUpdaterPubkey)) {
    const auto [answer, errors] = call_capturing({{"install", true}});
    EXPECT_TRUE(answer.starts_with("rejected: Cannot install the update: the update public key is unusable")) << answer;
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(lock_free());
    EXPECT_EQ(program(), kOldProgram);
    EXPECT_EQ(app->restarts(), 0);
    // Refused before downloading, so only feed requests were made.
    for (const auto& request : server.requests()) EXPECT_EQ(request, "GET /latest.json");
  }
}

TEST_F(UpdateCommand, AnOlderSignedPackageUnderANewerVersionIsRefused) {
  const std::string old_package = "#!/bin/sh\necho 0.1.0\n";
  server.put("pkg/old", old_package);
  // The signature is valid under the test key but its trusted comment names 0.1.0 while the feed
  // claims 9.9.9; a valid key alone must not be enough to install.
  serve_feed("9.9.9", key.sign(old_package, {.trusted_comment = "vessora-desktop 0.1.0"}), "pkg/old");
  const auto [answer, errors] = call_capturing({{"install", true}});
  EXPECT_TRUE(answer.starts_with("rejected: the update package is signed for \"vessora-desktop 0.1.0\"")) << answer;
  EXPECT_EQ(program(), kOldProgram);
  EXPECT_EQ(app->restarts(), 0);
  EXPECT_TRUE(lock_free());
}

TEST_F(UpdateCommand, RefusesBeforeCheckingWhenTheUpdaterCannotBeSetUp) {
  // No updater entry at all.
  auto context = std::make_shared<AppContext>(build_app_context({}));
  // With the entry erased the command refuses with kNotConfigured.
  context->config.plugins.erase("updater");
  app->manage(context);
  auto [answer, errors] = call_capturing({{"install", false}});
  EXPECT_EQ(answer, kNotConfigured);
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(lock_free());

  // An entry the facility cannot use: its own message, nothing on standard error.
  context = std::make_shared<AppContext>(build_app_context({}));
  context->config.plugins["updater"]["endpoints"] = nlohmann::ordered_json::array();
  app->manage(context);
  // Building from the same empty endpoint list gives the exact failure text the command is
  // expected to pass on unchanged.
  auto build_error = Updater::build(UpdaterFacility{}, context->config.plugins["updater"], "0.2.0");
  ASSERT_FALSE(build_error);
  std::tie(answer, errors) = call_capturing({{"install", true}});
  EXPECT_EQ(answer, "rejected: " + build_error.error());
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(lock_free());
  // Both refusals came before any request.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCommand, InstallFailuresGiveTheFacilityMessageAndKeepTheProgram) {
  const MinisignTestKey other;
  // The package bytes with a line appended, so a signature over kPackage no longer matches.
  server.put("pkg/tampered", kPackage + "rm -rf ~\n");
  const MinisignTestKey::SignOptions signed_for_0_3_0{.trusted_comment = "vessora-desktop 0.3.0"};
  // Four failures: a missing package (404), a tampered body, a signature by another key whose id
  // the message names, and the test key under a changed id, whose bytes 0,…,0,1 appear last byte
  // first as 0100000000000000.
  struct Case {
    std::string signature;
    std::string package;
    std::string answer_part;
  } cases[] = {
      {key.sign(kPackage, signed_for_0_3_0), "pkg/missing", "Download request failed with status: 404"},
      {key.sign(kPackage, signed_for_0_3_0), "pkg/tampered", "signature"},
      {other.sign(kPackage, signed_for_0_3_0), "pkg/vessora-desktop", key_id_text(other.key_id())},
      {key.with_key_id({0, 0, 0, 0, 0, 0, 0, 1}).sign(kPackage, signed_for_0_3_0), "pkg/vessora-desktop",
       "0100000000000000"},
  };
  for (const auto& c : cases) {
    serve_feed("0.3.0", c.signature, c.package);
    const auto [answer, errors] = call_capturing({{"install", true}});
    EXPECT_TRUE(answer.starts_with("rejected: ")) << answer;
    // Only the 404 case has a fully fixed message; the others need only contain their part.
    if (c.package == "pkg/missing") {
      EXPECT_EQ(answer, "rejected: Download request failed with status: 404");
    }
    EXPECT_NE(answer.find(c.answer_part), std::string::npos) << answer;
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(lock_free());
  }
  // After all four failures the program is untouched and nothing restarted.
  EXPECT_EQ(program(), kOldProgram);
  EXPECT_EQ(app->restarts(), 0);
}

TEST_F(UpdateCommand, AnInstalledUpdateRestartsWithoutAnswering) {
  serve_feed("0.3.0");
  // A check first, so the log below holds two feed requests.
  EXPECT_EQ(call({{"install", false}}), offered("0.3.0"));
  const auto [answer, errors] = call_capturing({{"install", true}});
  EXPECT_EQ(answer, kNoAnswer);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(app->restarts(), 1);
  EXPECT_EQ(program(), kPackage);
  // The installed program keeps mode 0755.
  EXPECT_EQ(std::filesystem::status(executable).permissions(), std::filesystem::perms(0755));
  // The install checked the feed again before downloading. The server's log
  // is read on another thread: wait for its last line.
  ASSERT_TRUE(server.saw("GET /pkg/vessora-desktop"));
  // The second feed request shows the install checked again before downloading.
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"GET /latest.json", "GET /latest.json", "GET /pkg/vessora-desktop"}));
  // The application is going away: the lock stays taken until it does.
  EXPECT_EQ(call({{"install", false}}), kInProgress);
}

// Bad arguments get the same message from the launcher and from another page, so decoding comes
// before the caller check; no request is made.
TEST_F(UpdateCommand, ArgumentsAreDecodedBeforeTheCallerCheck) {
  // A page on the service origin, which is not the launcher.
  auto studio = app->add_webview("launcher", "studio", std::string(SERVICE_ORIGIN) + "/marketing");
  const std::string prefix = "rejected: invalid args `install` for command `update_app`: ";
  struct Case {
    Json args;
    std::string answer;
  } cases[] = {
      {Json::object(), prefix + "command update_app missing required key install"},
      {{{"install", nullptr}}, prefix + "invalid type: null, expected a boolean"},
      {{{"install", "true"}}, prefix + "invalid type: string \"true\", expected a boolean"},
      {{{"install", 1}}, prefix + "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.args), c.answer) << c.args.dump();
    EXPECT_EQ(call(c.args, studio), c.answer) << c.args.dump();
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCommand, OnlyTheLauncherMayCallAndOthersLeaveTheLockAlone) {
  serve_feed("0.3.0");
  auto studio = app->add_webview("launcher", "studio", std::string(SERVICE_ORIGIN) + "/marketing");
  // Labelled launcher but created directly rather than added through add_webview, and loaded from
  // another origin.
  auto stray = std::make_shared<FakeWebView>(*app, "launcher", "https://quorvel.kr/", "launcher");
  for (const auto& caller : std::vector<std::shared_ptr<WebView>>{studio, stray}) {
    EXPECT_EQ(call({{"install", false}}, caller), kLauncherOnly);
    EXPECT_TRUE(lock_free());
    {
      // With the lock taken, a wrong caller still gets the caller message.
      auto held = lock->try_lock();
      ASSERT_TRUE(held);
      // Even with the lock held, the answer is the caller message rather than kInProgress, so the
      // caller check comes before the lock.
      EXPECT_EQ(call({{"install", true}}, caller), kLauncherOnly);
    }
    EXPECT_TRUE(lock_free());
  }
  EXPECT_TRUE(server.requests().empty());
  // A launcher call still works after the refused ones.
  EXPECT_EQ(call({{"install", false}}), offered("0.3.0"));
}

TEST_F(UpdateCommand, ASecondCallWhileOneRunsIsRefusedAtOnce) {
  serve_feed("0.3.0");
  // The hold path keeps the feed request open until release; saw waits until the server reports it
  // held.
  configure(server.url("hold/latest.json"));
  auto first = start({{"install", false}});
  ASSERT_TRUE(server.saw("held /hold/latest.json"));

  auto second = start({{"install", false}});
  // The second call must answer promptly instead of waiting behind the first.
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second.get(), kInProgress);
  // The first call is still waiting on the held feed.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);

  server.release();
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get(), offered("0.3.0"));

  // A plain endpoint afterwards shows the first call freed the lock.
  configure(server.url("latest.json"));
  EXPECT_EQ(call({{"install", false}}), offered("0.3.0"));
}

}  // namespace
}  // namespace quorvel::testing
