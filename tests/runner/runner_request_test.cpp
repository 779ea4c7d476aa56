/*
 * Tests how a runner request is written to the bridge and how its reply is read back, mostly
 * through RunnerFixture. The fixture's host starts a scripted bridge whose script_steps give, for
 * each request in turn, what the bridge writes. received() holds the request lines the bridge
 * read, and starts() holds one entry per bridge started. outcome() renders a result as text or as
 * "error: " plus the failure text. The cases cover request serialization and ids, input and frame
 * limits, reply parsing and error mapping, and skipping of stale or foreign frames. They also
 * cover holding back unread output, wait_reply on output already in a pipe, and refusing requests
 * made outside the bridge queue.
 */
#include "runner/runner_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runner/bridge_output.h"
#include "runner/bridge_process.h"
#include "runner/error_messages.h"
#include "platform/file_io.h"
#include "runner/line_protocol.h"
#include "support/runner_fixture.h"

namespace quorvel {
namespace {

using testing::kTimedOut;
using testing::limits_with;
using testing::outcome;
using testing::process_gone;
using testing::in_bridge_line;
using testing::request_in_line;
using testing::RunnerFixture;
using namespace std::chrono_literals;

// The result as text, or the failure text after "error: ".
TEST(RunnerRequest, RequestLinesAreCompactWithKeysInByteOrderAndIdsCountUp) {
  RunnerFixture f;
  // A plain scripted reply returns the request's op and input as its result, so the outcome shows
  // them with keys sorted and no id.
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), R"({"input":{},"op":"setup"})");
  // The raw bytes show one compact line ending in a newline, with the id first as native-1 and the
  // keys in byte order.
  EXPECT_EQ(f.received_bytes(), "{\"id\":\"native-1\",\"input\":{},\"op\":\"setup\"}\n");

  Json input = Json::object();
  input["workspaceId"] = "w";
  input["accountKey"] = "계정 \"키\"\n\x01/";
  ASSERT_TRUE(request_in_line(*f.host, "check", input));
  EXPECT_EQ(f.received().at(1),
            "{\"id\":\"native-2\",\"input\":{\"accountKey\":\"계정 \\\"키\\\"\\n\\u0001/\",\"workspaceId\":\"w\"},"
            "\"op\":\"check\"}");
  // Both requests went to the same bridge, started once.
  EXPECT_EQ(f.starts().size(), 1u);
}

TEST(RunnerRequest, InputLimitIsInclusiveAndARefusedRequestUsesUpItsId) {
  RunnerFixture f;
  // Builds an input whose serialized request is exactly `length` bytes. It measures the request
  // with an empty "p" and fills the difference with 'x', which adds one byte each because it needs
  // no escaping. The id is part of the measured text.
  const auto padded = [](size_t length, std::string_view id) {
    const size_t bare = serialize_request(id, "setup", Json{{"p", ""}}).size();
    return Json{{"p", std::string(length - bare, 'x')}};
  };
  // A request line of exactly RUNNER_INPUT_LIMIT bytes, newline not counted, is still sent, so the
  // limit is inclusive.
  ASSERT_TRUE(request_in_line(*f.host, "setup", padded(RUNNER_INPUT_LIMIT, "native-1")));
  EXPECT_EQ(f.received().at(0).size(), RUNNER_INPUT_LIMIT);

  // One byte over is refused before anything is written, yet native-2 is spent. The next request
  // is therefore native-3, and the bridge read only two lines.
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", padded(RUNNER_INPUT_LIMIT + 1, "native-2"))),
            "error: Runner command exceeded the IPC input limit.");
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  const auto lines = f.received();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], R"({"id":"native-3","input":{},"op":"setup"})");
}

TEST(RunnerRequest, ReplyFramesUpToTheLimitAreRead) {
  RunnerFixture f;
  // Each request's reply is padded to a whole frame size: the first exactly at the frame limit,
  // the second one byte past it.
  f.script_steps(
      {{{{"do", "reply"}, {"pad_to", RUNNER_FRAME_LIMIT}}}, {{{"do", "reply"}, {"pad_to", RUNNER_FRAME_LIMIT + 1}}}});
  auto result = request_in_line(*f.host, "setup", Json::object());
  ASSERT_TRUE(result) << result.error();
  // The result text is the frame limit minus the envelope around an empty result string.
  EXPECT_EQ(result->get<std::string>().size(),
            RUNNER_FRAME_LIMIT - std::string(R"({"id":"native-1","ok":true,"result":""})").size());

  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: IPC frame exceeded the output limit");
  // The output has ended though the process still runs: it can answer nothing
  // more, so the next request goes to a new bridge.
  const pid_t silenced = f.starts().at(0)["pid"].get<pid_t>();
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), R"({"input":{},"op":"setup"})");
  // The third request line reaches the second bridge, which echoes it.
  EXPECT_EQ(f.received_at_least(3).size(), 3u);
  EXPECT_EQ(f.starts().size(), 2u);
  EXPECT_TRUE(process_gone(silenced));
}

TEST(RunnerRequest, RepliesAreReadAsTheProtocolSays) {
  const std::string workspace_denied =
      "선택한 워크스페이스에 접근할 권한이 없습니다. 초대 수락 여부와 로그인 계정을 확인해 주세요.";
  const std::string failed = "러너 작업을 완료하지 못했습니다.";
  struct Case {
    const char* name;
    Json step;
    std::string outcome;
  };
  // Extra keys and a trailing CR are accepted. false and "" are results, but a null or missing
  // result is an error. Error codes map to messages only on an exact byte match; others get the
  // generic failure text. A numeric code, a log or blank line before the reply, or deep nesting
  // fail as invalid JSON. Frames with no id or another id are skipped. A last line cut short by
  // exit is still read.
  const std::vector<Case> cases = {
      {"extra keys", Json::array({{{"do", "reply"}, {"extra", {{"later", 1}, {"trace", "x"}}}}}),
       R"({"input":{},"op":"setup"})"},
      {"carriage return", Json::array({{{"do", "reply"}, {"cr", true}}}), R"({"input":{},"op":"setup"})"},
      {"array form", Json::array({{{"do", "reply"}, {"array", true}, {"result", Json::object()}}}), "{}"},
      {"false result", Json::array({{{"do", "reply"}, {"result", false}}}), "false"},
      {"empty text result", Json::array({{{"do", "reply"}, {"result", ""}}}), "\"\""},
      {"null result", Json::array({{{"do", "reply"}, {"result", nullptr}}}),
       "error: Runner bridge returned an empty result."},
      {"no result", Json::array({{{"do", "reply"}, {"omit", {"result"}}}}),
       "error: Runner bridge returned an empty result."},
      {"error code", Json::array({{{"do", "reply"}, {"ok", false}, {"error", "workspace_denied"}}}),
       "error: " + workspace_denied},
      {"error code in the array form",
       Json::array({{{"do", "reply"}, {"array", true}, {"ok", false}, {"error", "workspace_denied"}}}),
       "error: " + workspace_denied},
      {"no error code", Json::array({{{"do", "reply"}, {"ok", false}, {"omit", {"error"}}}}), "error: " + failed},
      {"error code in another case", Json::array({{{"do", "reply"}, {"ok", false}, {"error", "Workspace_denied"}}}),
       "error: " + failed},
      {"error code with a space", Json::array({{{"do", "reply"}, {"ok", false}, {"error", "workspace_denied "}}}),
       "error: " + failed},
      {"result beside an error is ignored",
       Json::array({{{"do", "reply"}, {"ok", false}, {"result", 1}, {"error", "workspace_denied"}}}),
       "error: " + workspace_denied},
      {"numeric error code", Json::array({{{"do", "reply"}, {"ok", false}, {"error", 5}}}),
       "error: Runner bridge returned invalid JSON."},
      {"log line first", Json::array({{{"do", "write"}, {"text", "bridge ready\n"}}, {{"do", "reply"}}}),
       "error: Runner bridge returned invalid JSON."},
      {"blank line first", Json::array({{{"do", "write"}, {"text", "\n"}}, {{"do", "reply"}}}),
       "error: Runner bridge returned invalid JSON."},
      {"reply nested 150,000 levels deep",
       Json::array({{{"do", "write"},
                     {"text", R"({"id":"native-1","ok":true,"result":)" + std::string(150'000, '[') +
                                  std::string(150'000, ']') + "}\n"}}}),
       "error: Runner bridge returned invalid JSON."},
      {"bytes that are not UTF-8", Json::array({{{"do", "bytes"}, {"hex", "7b22c3280a"}}}),
       "error: IPC frame was not UTF-8"},
      {"a reply without id is skipped",
       Json::array({{{"do", "reply"}, {"id", nullptr}, {"result", "no id"}}, {{"do", "reply"}, {"result", "mine"}}}),
       "\"mine\""},
      {"a reply for another id is skipped",
       Json::array(
           {{{"do", "reply"}, {"id", "native-10"}, {"result", "other"}}, {{"do", "reply"}, {"result", "mine"}}}),
       "\"mine\""},
      {"last line without newline",
       Json::array({{{"do", "write"}, {"text", R"({"id":"native-1","ok":true,"result":7})"}}, {{"do", "exit"}}}), "7"},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps one case's leftover frames from reaching the next.
    RunnerFixture f;
    f.script_steps(Json::array({c.step}));
    EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), c.outcome) << c.name;
  }
}

TEST(RunnerRequest, AReplyToAnEarlierIdIsSkipped) {
  RunnerFixture f;
  // The first request is answered twice; the extra copy is still queued when the second waits.
  f.script_steps({{{{"do", "reply"}, {"result", "first"}}, {{"do", "reply"}, {"result", "late copy"}}},
                  {{{"do", "sleep"}, {"ms", 50}}, {{"do", "reply"}, {"result", "second"}}}});
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "\"first\"");
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "\"second\"");
}

TEST(RunnerRequest, FramesLeftByAFailedWaitMeetTheNextOne) {
  RunnerFixture f;
  // The awaited reply follows a log line; the next wait discards it by its id.
  f.script_steps({{{{"do", "write"}, {"text", "log\n"}}, {{"do", "reply"}, {"result", "too late"}}}});
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Runner bridge returned invalid JSON.");
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), R"({"input":{},"op":"setup"})");
}

// Takes the host's bridge lock only for this expression. The returned shared pointer keeps the
// output reader alive after the lock is released.
std::shared_ptr<BridgeOutput> replies_of(RunnerHost& host) { return (**host.bridge.lock())->replies; }

TEST(RunnerRequest, OutputNobodyAwaitsIsHeldBackAndDroppedByTheNextRequest) {
  RunnerFixture f;
  constexpr int kLines = 24;
  // After its reply the bridge writes 24 lines of a whole frame limit each, answers to no request.
  f.script_steps({{{{"do", "reply"}}, {{"do", "flood"}, {"lines", kLines}, {"bytes", RUNNER_FRAME_LIMIT}}},
                  {{{"do", "reply"}, {"result", "after the flood"}}}});
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  const auto output = replies_of(*f.host);
  // Polls for up to 2000 × 10 ms, 20 s, for the reader to stop taking output.
  for (int i = 0; i < 2000 && !output->holding_back(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(output->holding_back()) << "the reader never stopped; " << output->unasked_bytes() << " bytes read";
  // While holding back, the reader has taken at most two frame limits of output nobody asked for.
  EXPECT_LE(output->unasked_bytes(), 2 * RUNNER_FRAME_LIMIT);
  // The bridge logs each flood line it manages to write to this file. Fewer than 24 lines shows
  // that its writes blocked once the reader stopped.
  std::ifstream flooded(f.data_dir() / "runner" / "flooded");
  int written = 0;
  for (std::string line; std::getline(flooded, line);) ++written;
  EXPECT_LT(written, kLines) << "the bridge was not held back";

  // The next request drops what is left and finds its reply after the rest of the flood.
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "\"after the flood\"");
}

// A bridge that floods its output with blocking writes reads no request until
// the flood is out: the request is written while the flood is taken and
// dropped, and it is answered once the bridge reads it, well within the limit.
TEST(RunnerRequest, ARequestIsWrittenWhileTheBridgeFloodsItsOutput) {
  RunnerFixture f(limits_with(60s, 2s));
  // 30,000 replies to no request, 40 bytes each, in one blocking write.
  std::string flood;
  // Each line is 40 bytes plus a newline, so 30,000 lines come to 1,230,000 bytes in one write
  // that blocks while the reader holds back.
  for (int i = 0; i < 30'000; ++i) flood += R"({"id":"other","ok":true,"result":"aaaa"})" "\n";
  f.script_steps({{{{"do", "reply"}}, {{"do", "write"}, {"text", flood}}},
                  {{{"do", "reply"}, {"result", "after the flood"}}}});
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  const auto output = replies_of(*f.host);
  for (int i = 0; i < 2000 && !output->holding_back(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(output->holding_back()) << "the reader never stopped reading the flood";

  // More than the bridge's input pipe holds.
  const Json large{{"p", std::string(200'000, 'x')}};
  EXPECT_EQ(outcome(request_in_line(*f.host, "check", large)), "\"after the flood\"");
  // The answer came from the same bridge, with no restart.
  EXPECT_EQ(f.starts().size(), 1u);
}

// Whatever the amount, output that came before the next request is written
// is dropped, and only reader errors stay.
TEST(RunnerRequest, StaleFramesAreDroppedWhenTheNextRequestStartsButReaderErrorsStay) {
  struct Case {
    const char* name;
    Json after_reply;
    std::string next;
  };
  // Log lines, reply copies and any number of blank lines are dropped. Invalid UTF-8 is a reader
  // error, which stays and fails the next request.
  const std::vector<Case> cases = {
      {"log line", {{"do", "write"}, {"text", "log\n"}}, R"({"input":{},"op":"setup"})"},
      {"second copy of the reply", {{"do", "reply"}, {"result", "copy"}}, R"({"input":{},"op":"setup"})"},
      {"bytes that are not UTF-8", {{"do", "bytes"}, {"hex", "ff0a"}}, "error: IPC frame was not UTF-8"},
      // Below, at and well past what the queue holds before the reader waits for room.
      {"7,600 blank lines", {{"do", "write"}, {"text", std::string(7'600, '\n')}}, R"({"input":{},"op":"setup"})"},
      {"7,800 blank lines", {{"do", "write"}, {"text", std::string(7'800, '\n')}}, R"({"input":{},"op":"setup"})"},
      {"60,000 blank lines", {{"do", "write"}, {"text", std::string(60'000, '\n')}}, R"({"input":{},"op":"setup"})"},
  };
  for (const auto& c : cases) {
    RunnerFixture f;
    f.script_steps({{{{"do", "reply"}}, c.after_reply}});
    ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object())) << c.name;
    const auto output = replies_of(*f.host);
    // Waits up to 10 s until stale output has arrived, so the drop happens when the next request
    // starts.
    for (int i = 0; i < 1000 && output->unasked_bytes() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), c.next) << c.name;
  }
}

TEST(RequestIds, CountUpAndStayAtTheLargestValue) {
  uint64_t next = std::numeric_limits<uint64_t>::max() - 1;
  // take_request_id advances `next` and stops at the largest uint64_t. The last two calls both
  // give the maximum rather than wrapping to 0.
  EXPECT_EQ(take_request_id(next), "native-18446744073709551614");
  EXPECT_EQ(take_request_id(next), "native-18446744073709551615");
  EXPECT_EQ(take_request_id(next), "native-18446744073709551615");
}

// A bridge's output that holds `said` already, its pipe closed after it when
// `ended`, read by a request.
class SaidOutput {
 public:
  // Everything in `said` is written before any reader exists, so it must fit in the pipe buffer or
  // write_all would block.
  SaidOutput(const std::string& said, bool ended) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd writer(fds[1]);
    EXPECT_TRUE(write_all(writer.get(), said));
    // Keeping the writer open when not `ended` means the reader sees no end of output and can only
    // time out.
    if (!ended) writer_ = std::move(writer);
    output_ = BridgeOutput::open(UniqueFd(fds[0])).value();
    reading_.emplace(output_);
  }
  BridgeOutput::Reading& reading() { return *reading_; }

 private:
  // Members are destroyed in reverse order, so reading_ ends before output_ and the write end
  // closes last.
  UniqueFd writer_;
  std::shared_ptr<BridgeOutput> output_;
  std::optional<BridgeOutput::Reading> reading_;
};

// With a zero limit, whatever is already in the pipe is read before the deadline is checked. A
// matching reply therefore wins even after other ids or at end of output. An invalid UTF-8 frame
// before it fails the wait, and "Native-2" does not match "native-2".
TEST(WaitReply, TakesWhatIsSaidBeforeLookingAtTheClock) {
  const std::string mine = R"({"id":"native-2","ok":true,"result":"mine"})" "\n";
  const std::string other = R"({"id":"native-1","ok":true,"result":"other"})" "\n";
  struct Case {
    const char* name;
    std::string said;
    bool ended;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"reply said before the limit passed", other + other + mine, false, "\"mine\""},
      {"nothing said", "", false, "error: runner_timeout"},
      {"only other ids said", other, false, "error: runner_timeout"},
      {"reply said before the end", mine, true, "\"mine\""},
      {"output ended", other, true, "error: Runner bridge closed."},
      {"output error", other + "\xFF\n" + mine, true, "error: IPC frame was not UTF-8"},
      {"id compared byte for byte", R"({"id":"Native-2","ok":true,"result":1})" "\n", true,
       "error: Runner bridge closed."},
  };
  for (const auto& c : cases) {
    SaidOutput output(c.said, c.ended);
    EXPECT_EQ(outcome(wait_reply(output.reading(), "native-2", std::chrono::milliseconds(0))), c.outcome) << c.name;
  }
}

// serialize_request must equal nlohmann's compact dump with ASCII escaping off and invalid UTF-8
// replaced. This includes invalid bytes in keys, control characters, the largest uint64_t and an
// infinite double.
TEST(RequestLines, AreWhatTheNlohmannWriterWrites) {
  const std::vector<Json> inputs = {
      Json::object(),
      Json{{"b", 1}, {"a", {{"d", nullptr}, {"c", Json::array({true, false, -7, 18446744073709551615ull})}}}},
      Json{{"text", "노트 \"본문\"\n\t\x01\x7F/\\ " + std::string(40, 'x') + "\x1F"}},
      Json{{"numbers", {1.5, -0.0, 1e300, 0.1, 3.0, std::numeric_limits<double>::infinity()}}},
      // Text that is not UTF-8 is replaced the nlohmann writer's way.
      Json{{"path",
            "/home/a\xFF"
            "b\xC3"},
           {"ok", "é"}},
      Json{{"bad\xFF key", 1}},
  };
  for (const auto& input : inputs) {
    const Json request{{"id", "native-7"}, {"input", input}, {"op", "desktop-request"}};
    EXPECT_EQ(serialize_request("native-7", "desktop-request", input),
              request.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

TEST(RunnerRequest, ResultTextHasEachObjectsKeysInByteOrder) {
  RunnerFixture f;
  // The result repeats key "y". The expected text keeps the last value and sorts keys in every
  // nested object.
  f.script_steps({{{{"do", "write"},
                    {"text", R"({"id":"native-1","ok":true,"result":{"z":[{"b":1,"a":2}],"y":0,"y":1}})"
                             "\n"}}}});
  // in_bridge_line runs the call as a job of the bridge queue, which runner_request_text requires.
  auto text = in_bridge_line(*f.host, [&] { return runner_request_text(*f.host, "setup", Json::object()); });
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"({"y":1,"z":[{"a":2,"b":1}]})");
}

TEST(WaitReply, ATimeOutIsToldApartByItsCode) {
  using Code = ReplyFailure::Code;
  struct Case {
    const char* name;
    std::string said;
    bool ended;
    Code code;
  };
  // Only silence until the deadline is a timeout. The timeout's own text written by the bridge, an
  // ended output, and a refusal carrying the runner_timeout code all fail with Code::failed.
  const std::vector<Case> cases = {
      {"nothing came", "", false, Code::timed_out},
      {"the bridge wrote the time-out's text", std::string(kRunnerTimeout) + "\n", false, Code::failed},
      {"output ended", "", true, Code::failed},
      {"refused", R"({"id":"native-2","ok":false,"error":"runner_timeout"})" "\n", false, Code::failed},
  };
  for (const auto& c : cases) {
    SaidOutput output(c.said, c.ended);
    auto reply = wait_reply_text(output.reading(), "native-2", std::chrono::milliseconds(0));
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().code, c.code) << c.name;
  }
}

TEST(WaitReply, ARefusalKeepsTheBridgesCodeBesideItsMessage) {
  struct Case {
    const char* line;
    std::optional<std::string> code;
  } cases[] = {
      {R"({"id":"native-2","ok":false,"error":"login_required"})", "login_required"},
      {R"({"id":"native-2","ok":false,"error":"no_such_code"})", "no_such_code"},
      {R"({"id":"native-2","ok":false})", std::nullopt},
  };
  // The bridge's code is kept even when no message is known for it, and the message comes from
  // runner_error_message with that code. A refusal without a code, or an ended output, has no
  // bridge code.
  for (const auto& c : cases) {
    SaidOutput output(std::string(c.line) + "\n", false);
    const auto reply = wait_reply_text(output.reading(), "native-2", std::chrono::milliseconds(0));
    ASSERT_FALSE(reply) << c.line;
    EXPECT_EQ(reply.error().bridge_code, c.code) << c.line;
    EXPECT_EQ(reply.error().text, runner_error_message(c.code)) << c.line;
  }
  SaidOutput ended("", true);
  EXPECT_EQ(wait_reply_text(ended.reading(), "native-2", std::chrono::milliseconds(0)).error().bridge_code,
            std::nullopt);
}

// Nothing waits for its turn on a thread of its own: a request made outside
// the bridge queue's jobs is refused before it starts a bridge.
TEST(RunnerRequest, OnlyTheBridgeQueuesJobsReachTheBridge) {
  RunnerFixture f;
  // Called directly rather than through in_bridge_line, the request is refused before any bridge
  // is started.
  EXPECT_EQ(outcome(runner_request(*f.host, "setup", Json::object())),
            "error: Runner request made outside the bridge queue");
  EXPECT_TRUE(f.starts().empty());
}

TEST(RunnerRequest, SendCloseLoginDropsTheResult) {
  RunnerFixture f;
  f.script_steps({{{{"do", "reply"}, {"ok", false}, {"error", "unknown_op"}}}});
  const auto close_login = [&] { return in_bridge_line(*f.host, [&] { return send_close_login(*f.host); }); };
  // The first close-login is refused with unknown_op, whose message is shown. The second gets the
  // default reply, and its result is dropped.
  auto refused = close_login();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "이 버전의 러너가 작업을 지원하지 않습니다.");
  EXPECT_TRUE(close_login());
  const auto lines = f.received();
  ASSERT_EQ(lines.size(), 2u);
  // close-login is sent with an empty input object and the next id.
  EXPECT_EQ(lines[1], R"({"id":"native-2","input":{},"op":"close-login"})");
}

}  // namespace
}  // namespace quorvel
