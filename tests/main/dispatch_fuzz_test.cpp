// Random argument objects for every command, from both callers: each call is
// answered exactly once, nothing throws, and every refusal is one the page can
// expect. The seed is fixed so a failure repeats.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "twenty_commands.h"
#include "config/app_config.h"
#include "feedback/feedback_messages.h"
#include "main/caller_checks.h"
#include "main/dispatch_command.h"
#include "config/origins.h"
#include "main/service_views.h"
#include "main/commands/update_lock.h"
#include "platform/arg_decoding.h"
#include "platform/task_runtime.h"
#include "platform/url.h"
#include "runner/bridge_process.h"
#include "runner/identifier_rules.h"
#include "runner/login_session.h"
#include "runner/runner_host.h"
#include "support/fake_shell.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Every command dispatch handles; the tests draw from these at random.
constexpr const auto& kCommands = testing::kTwentyCommands;

// Keys the commands and records read, so random objects often hit a decoder.
constexpr std::array<std::string_view, 30> kKeys{
    "operation", "note",        "id",     "status",    "development", "workspaceId",
    "profileId", "install",     "fresh",  "input",     "inspect",     "chromeProfileId",
    "nonce",     "path",        "method", "body",      "accountKey",  "expectedAccountKey",
    "title",     "description", "page",   "workspace", "attachments", "name",
    "data",      "action",      "",       "__proto__", "profileid",   "\xFF\xFE",
};

// Texts some decoders and bodies compare against, so random values sometimes pass a decoder and
// reach a later check.
constexpr std::array<std::string_view, 18> kTexts{
    "",
    "ws-1",
    "profile_2",
    "Default",
    "Profile 3",
    "Profile 65536",
    "+0",
    "list",
    "save",
    "status",
    "delete",
    "open",
    "/api/sns-connection",
    "POST",
    "extension",
    "data:image/png;base64,QUJD",
    "소문자",
    "A",
};

// Every random choice draws from one mt19937_64 seeded at construction, so a fixed seed replays
// the same sequence of calls.
class RandomJson {
 public:
  explicit RandomJson(uint64_t seed) : rng_(seed) {}

  // Uniform over 0 to n-1. n must not be zero, because n - 1 would wrap; every caller passes a
  // size known to be nonzero.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  // With depth left, draws 0–9 allow arrays (7) and objects (8, 9). At depth 0 only 0–6 can come
  // up, which ends the recursion. Random text has two draws (3, 4) and so comes up twice as often
  // as any other single kind.
  Json value(int depth) {
    switch (below(depth > 0 ? 10 : 7)) {
      case 0: return nullptr;
      case 1: return below(2) == 1;
      case 2: return number();
      case 3:
      case 4: return text();
      case 5: return std::string(kTexts[below(kTexts.size())]);
      case 6: return Json::object();
      // Up to six elements, each a level shallower.
      case 7: {
        Json array = Json::array();
        for (size_t n = below(7); n > 0; --n) array.push_back(value(depth - 1));
        return array;
      }
      default: return object(depth - 1);
    }
  }

  // Draws up to five members, but a repeated key overwrites, so the object can end up smaller. Its
  // values are drawn at the same depth, and value lowers it.
  Json object(int depth) {
    Json object = Json::object();
    for (size_t n = below(6); n > 0; --n) {
      // One key in eight is random text; the rest come from kKeys.
      const std::string key = below(8) == 0 ? text() : std::string(kKeys[below(kKeys.size())]);
      object[key] = value(depth);
    }
    return object;
  }

  Json number() {
    static const std::array<Json, 14> edges{
        Json(-0.0),
        Json(1e308),
        Json(-1e308),
        Json(18446744073709551616.0),  // 2^64
        Json(std::numeric_limits<uint64_t>::max()),
        Json(std::numeric_limits<int64_t>::min()),
        Json(-1),
        Json(0),
        Json(1.5),
        Json(5e-324),
        Json(65535),
        Json(std::numeric_limits<double>::infinity()),
        Json(std::numeric_limits<double>::quiet_NaN()),
        Json(uint64_t{1} << 63),
    };
    // Half the time one of the edge values, including NaN, infinity, 2^64 and both 64-bit
    // extremes.
    if (below(2) == 0) return edges[below(edges.size())];
    // Otherwise the full 64-bit output reinterpreted as a signed integer.
    return static_cast<int64_t>(rng_());
  }

  // Four kinds of text: runs of 'a', chosen invalid bytes, text with an embedded NUL, and (half
  // the time) up to 23 arbitrary bytes.
  std::string text() {
    switch (below(6)) {
      // One in sixteen of these runs is two million characters long; the rest are 1 to 300
      // characters.
      case 0: return std::string(below(16) == 0 ? 2'000'000 : 1 + below(300), 'a');
      case 1: return "\xC3\x28\xFF\xED\xA0\x80" + std::string(below(5), '\xF0');  // not UTF-8
      // The explicit length keeps the NUL between "ws" and "id".
      case 2: return std::string("ws\0id", 5);
      default: {
        std::string out;
        for (size_t n = below(24); n > 0; --n) out.push_back(static_cast<char>(below(256)));
        return out;
      }
    }
  }

 private:
  std::mt19937_64 rng_;
};

// Arrays nested `depth` deep, built and torn down without recursion.
Json nested_arrays(size_t depth) {
  // Each pass appends an empty array and then moves into it, so depth 3 gives [[[]]]. Depth 0 or 1
  // both give [] because the loop does not run.
  Json root = Json::array();
  Json* inner = &root;
  for (size_t i = 1; i < depth; ++i) {
    inner->push_back(Json::array());
    inner = &inner->back();
  }
  return root;
}

// A refusal is accepted when it matches a listed text exactly, or when it is a decoding error that
// names this very command. A decoding error naming another command fails.
bool known_refusal(const std::string& text, std::string_view command) {
  static const std::set<std::string_view> texts{
      kLauncherOnly,
      kStudioOnly,
      kRunnerIdMessage,
      kChromeProfileMessage,
      kNodeMissing,
      kBridgeScriptMissing,
      "Bundled Playwright CLI is missing",
      "Chrome connector host is missing",
      // The feedback body's own refusals, which the panel shows as they are.
      kNoteRejected,
      kImageFormatInvalid,
      kImageRejected,
      kNoteIdTaken,
      kCallerRefused,
      kOperationUnsupported,
      kNoNote,
      kNoId,
      kNoStatus,
      kBadStatus,
      // update_app without an updater facility in this shell.
      "The updater is not available in this build",
      "Update already in progress",
      // open_studio with a profile but no workspace; a login step without a login.
      "Missing workspace for Chrome profile",
      kLoginNotStarted,
  };
  if (texts.contains(text)) return true;
  const std::string args_prefix = "invalid args `";
  const std::string for_command = "` for command `" + std::string(command) + "`: ";
  // The command name sits between backticks after "for command", so a command whose name is a
  // prefix of another cannot match that other's error.
  return text.starts_with(args_prefix) && text.find(for_command) != std::string::npos;
}

class DispatchFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running in parallel from sharing a
    // directory.
    dir_ = std::filesystem::temp_directory_path() / ("quorvel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "data");
    app_->add_window("launcher");
    app_->set_data_dir(dir_ / "data");
    callers_ = {app_->add_webview("launcher", "launcher", std::string(kLocalIndexUrl)),
                app_->add_webview("launcher", "studio", std::string(SERVICE_ORIGIN) + "/w/1")};
    // callers_ index 0 is the launcher view and index 1 the studio view; call() and the tests pick
    // by that index.
    const auto runner = dir_ / "runner";  // holds no runner files, so no bridge starts
    app_->manage(
        std::make_shared<RunnerHost>(RunnerPaths{runner, runner / "browsers", runner / "node", runner / "bridge.mjs",
                                                 runner / "host.mjs", runner / "extension", runner / "cli.js"},
                                     "device-1"));
    app_->manage(std::make_shared<UpdateLock>());
    app_->manage(std::make_shared<AppContext>(build_app_context({})));
    app_->manage(std::make_shared<ServiceScripts>(ServiceScripts{"__QUORVEL_LOCKUP_SVG__;", "", "<svg/>"}));
    // The same runtime the fixture waits on, so wait_idle covers every task the commands start.
    app_->manage(runtime_);
  }
  // Tasks must finish before their directory is removed; removal errors are ignored.
  void TearDown() override {
    runtime_->wait_idle();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // answers counts every reply the call receives, while first keeps only the earliest.
  struct Outcome {
    size_t answers = 0;
    CommandAnswer first;
  };

  // Dispatches one call and waits for its answer, then for any late second one.
  Outcome call(std::string_view command, size_t caller, CommandArgs args) {
    // The state is shared so a reply that arrives after call() has returned still has somewhere to
    // write.
    auto got = std::make_shared<std::pair<std::mutex, Outcome>>();
    std::promise<void> answered;
    auto future = answered.get_future();
    // The promise is held through a shared_ptr so the lambda stays copyable, and only the first
    // answer sets it.
    Reply reply([got, answered = std::make_shared<std::promise<void>>(std::move(answered))](CommandAnswer answer) {
      std::lock_guard hold(got->first);
      if (got->second.answers++ == 0) {
        got->second.first = std::move(answer);
        answered->set_value();
      }
    });
    const auto dispatched =
        dispatch_command(CommandCall{std::string(command), callers_[caller], app_, std::move(args), std::move(reply)});
    EXPECT_EQ(dispatched, Dispatch::handled) << command;
    // A call that never answers returns a default Outcome with zero answers, which expect_sound
    // then reports.
    if (future.wait_for(10s) != std::future_status::ready) return {};
    // Waiting after the first answer gives any second answer from a task time to be counted.
    runtime_->wait_idle();
    std::lock_guard hold(got->first);
    return got->second;
  }

  // Sound means exactly one answer. A success must be valid JSON text, and a refusal must be one
  // known_refusal accepts.
  void expect_sound(std::string_view command, size_t caller, CommandArgs args, const std::string& shown) {
    const Outcome outcome = call(command, caller, std::move(args));
    const std::string where = std::string(command) + " from " + callers_[caller]->label() + " with " + shown;
    ASSERT_EQ(outcome.answers, 1u) << where;
    if (outcome.first) {
      EXPECT_TRUE(Json::accept(outcome.first->text)) << where;
    } else {
      EXPECT_TRUE(known_refusal(outcome.first.error(), command))
          << where << "\nrefused with: " << outcome.first.error();
    }
  }

  std::filesystem::path dir_;
  std::shared_ptr<testing::FakeApp> app_ = testing::FakeApp::create();
  std::shared_ptr<TaskRuntime> runtime_ = std::make_shared<TaskRuntime>(4);
  std::vector<std::shared_ptr<testing::FakeWebView>> callers_;
};

TEST_F(DispatchFuzz, RandomArgumentsAreAnsweredOnceWithAKnownText) {
  // A fixed seed means a failure replays with the same calls.
  RandomJson random(0x5eed'c0ffee);
  for (int i = 0; i < 4000; ++i) {
    CommandArgs args;
    // One call in eleven gets an arbitrary value, often not an object; the rest get an object up
    // to four levels deep.
    switch (random.below(11)) {
      case 0: args = random.value(3); break;  // often not an object
      default: args = random.object(4);
    }
    const auto command = kCommands[random.below(kCommands.size())];
    expect_sound(command, random.below(2), std::move(args), "the arguments of call " + std::to_string(i));
    // A failed ASSERT stops the loop rather than repeating the failure thousands of times.
    if (HasFatalFailure()) return;
  }
}

// Well-formed arguments with one member replaced, removed or added, so the
// calls get past the first decoder and into the bodies.
Json mutated(Json args, RandomJson& random) {
  // Walks down from the root: while the current value is a non-empty container, with a
  // two-in-three chance each time, it steps into a random child if that child is itself a
  // non-empty container.
  Json* target = &args;
  while (target->is_structured() && !target->empty() && random.below(3) != 0) {
    auto it = target->begin();
    std::advance(it, static_cast<long>(random.below(target->size())));
    if (!it->is_structured() || it->empty()) break;
    target = &*it;
  }
  // On an object, one random member is erased, replaced, or joined by a member with a random-text
  // key. On an array, one element is replaced. Scalars and empty containers come back unchanged.
  if (target->is_object() && !target->empty()) {
    auto it = target->begin();
    std::advance(it, static_cast<long>(random.below(target->size())));
    switch (random.below(3)) {
      case 0: target->erase(it); break;
      case 1: *it = random.value(2); break;
      default: (*target)[random.text()] = random.value(2);
    }
  } else if (target->is_array() && !target->empty()) {
    (*target)[random.below(target->size())] = random.value(2);
  }
  return args;
}

TEST_F(DispatchFuzz, NearlyValidArgumentsAreAnsweredOnceWithAKnownText) {
  const Json note{{"id", "0123abcd-0123-4567-89ab-0123456789ab"},
                  {"title", "제목"},
                  {"description", "설명"},
                  {"page", "/w/1"},
                  {"workspace", "ws-1"},
                  {"attachments", Json::array({{{"name", "a.png"}, {"data", "data:image/png;base64,QUJD"}}})}};
  const Json check{{"profileId", "p-1"}, {"workspaceId", "ws-1"}, {"accountKey", "k"}, {"chromeProfileId", "Default"}};
  const Json connect{{"profileId", "p-1"}, {"workspaceId", "ws-1"}, {"expectedAccountKey", "k"}};
  // One well-formed template per command shape, including two feedback operations and an
  // array-valued input for runner_revoke_connector.
  const std::vector<std::pair<std::string_view, Json>> templates{
      {"feedback_note", {{"operation", "save"}, {"note", note}}},
      {"feedback_note", {{"operation", "status"}, {"id", note["id"]}, {"status", "done"}}},
      {"feedback_note", {{"operation", "list"}}},
      {"open_studio", {{"development", false}, {"workspaceId", "ws-1"}, {"profileId", "p-1"}}},
      {"update_app", {{"install", false}}},
      {"runner_login", {{"profileId", "p-1"}, {"fresh", true}}},
      {"runner_inspect", {{"profileId", "p-1"}}},
      {"runner_check", {{"input", check}}},
      {"runner_naver", {{"input", check}, {"inspect", true}}},
      {"runner_connect", {{"input", connect}}},
      {"runner_revoke_connector", {{"input", Json::array({"p-1", "ws-1", "k", nullptr})}}},
      {"runner_connector_setup", {{"chromeProfileId", "Profile 1"}, {"nonce", "n"}}},
      {"desktop_request",
       {{"path", "/api/sns-connection"},
        {"method", "POST"},
        {"body", {{"action", "extension"}}},
        {"workspaceId", "ws-1"}}},
  };
  RandomJson random(0xfee1'900d);
  for (int i = 0; i < 3000; ++i) {
    const auto& [command, args] = templates[random.below(templates.size())];
    // One call in eight sends the template unchanged; the rest mutate one member.
    expect_sound(command, random.below(2), random.below(8) == 0 ? args : mutated(args, random),
                 "the arguments of nearly valid call " + std::to_string(i));
    if (HasFatalFailure()) return;
  }
}

// Each command with an argument nested far deeper than any page sends;
// copying or writing such a value recurses once per level.
TEST_F(DispatchFuzz, DeeplyNestedArgumentsAreRefusedBeforeAnyBodyRuns) {
  // Four keys are rotated by command index, and "unread" is a key no command reads.
  const std::array<std::string, 4> keys{"note", "input", "body", "unread"};
  for (size_t i = 0; i < kCommands.size(); ++i) {
    const auto command = kCommands[i];
    const std::string& key = keys[i % keys.size()];
    // Every command, even with its deep member under a key it never reads, is refused with the
    // depth error for that key. So depth is checked across all members before any decoding.
    Json args{{"operation", "list"}, {"path", "/x"}, {"method", "GET"}, {"workspaceId", "ws"}};
    args[key] = nested_arrays(100'000);
    // desktop_request and focus_studio are called from the studio view and the rest from the
    // launcher view.
    const Outcome outcome =
        call(command, command == "desktop_request" || command == "focus_studio" ? 1 : 0, std::move(args));
    ASSERT_EQ(outcome.answers, 1u) << command;
    ASSERT_FALSE(outcome.first) << command;
    EXPECT_EQ(outcome.first.error(), invalid_args(key, command, "nested deeper than 512 levels")) << command;
    // Arguments that are not an object hold no argument at all, however deep they go.
    const Outcome whole = call(command, i % 2, nested_arrays(100'000));
    // A deep value that is not an object may succeed or be refused, but it must still be answered
    // once.
    ASSERT_EQ(whole.answers, 1u) << command;
    if (!whole.first) {
      EXPECT_TRUE(known_refusal(whole.first.error(), command)) << whole.first.error();
    }
  }
  // A note as deep as the limit still reaches the decoder; one level more does not.
  const Outcome at_limit = call("feedback_note", 1, Json{{"operation", "list"}, {"note", nested_arrays(512)}});
  // 512 nested arrays pass the depth check and then fail only as the wrong type for note.
  ASSERT_FALSE(at_limit.first);
  EXPECT_EQ(at_limit.first.error(), invalid_args("note", "feedback_note", "invalid type: sequence, expected a string"));
  // 513 nested arrays are one level past the limit and are refused for depth.
  const Outcome past_limit = call("feedback_note", 1, Json{{"operation", "list"}, {"note", nested_arrays(513)}});
  ASSERT_FALSE(past_limit.first);
  EXPECT_EQ(past_limit.first.error(), invalid_args("note", "feedback_note", "nested deeper than 512 levels"));
}

}  // namespace
}  // namespace quorvel
