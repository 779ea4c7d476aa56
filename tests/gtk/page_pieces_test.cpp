// Long texts crossing the page channel in pieces, in the real window.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gtk/app_webview.h"
#include "platform/gtk/page_api.h"
#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;

// The most a view holds of unfinished calls and answers at any turn of the
// window's loop, for as long as this lives.
class HeldSample {
 public:
  explicit HeldSample(AppWebView& view)
      : view_(view),
        timer_(g_timeout_add(
            1,
            +[](gpointer data) -> gboolean {
              auto& sample = *static_cast<HeldSample*>(data);
              sample.most_ = std::max(sample.most_, sample.view_.pieces().held_bytes());
              return G_SOURCE_CONTINUE;
            },
            this)) {}
  ~HeldSample() { g_source_remove(timer_); }
  HeldSample(const HeldSample&) = delete;
  HeldSample& operator=(const HeldSample&) = delete;
  std::size_t most_held() const { return most_; }

 private:
  AppWebView& view_;
  std::size_t most_ = 0;
  guint timer_;
};

class PagePiecesInTheWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    view = launcher_view();
    ASSERT_TRUE(view);
    ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
  }
  void TearDown() override {
    harness().on_call = nullptr;
    if (auto other = harness().shell->get_webview("other")) (void)other->close();
  }

  // Page script that posts raw messages with the page key, as the page API
  // does, so that the tests can send the pieces a page API never would.
  std::string raw_posts() const {
    return "const key = '" + harness().shell->page_key() + R"JS(';
      const raw = (head, args) => window.webkit.messageHandlers.quorvel.postMessage(
        { head: JSON.stringify({ key, origin: location.origin, command: 'runner_info', ...head }), args });
      const outcome = async (p) => {
        try { return 'resolved ' + JSON.stringify(await p); } catch (e) { return 'rejected ' + (e instanceof Error ? e.message : e); }
      };
    )JS";
  }

  std::shared_ptr<AppWebView> view;
};

// Every alignment of a piece boundary within the pattern is met: the page cuts
// every 65,536 units of a text whose pattern is 11 units long (an emoji's
// surrogate pair, a lone surrogate written as a six-letter escape), and the
// answer every 131,072 bytes of a text whose pattern is 13 bytes long.
TEST_F(PagePiecesInTheWindow, ALongCallAndItsLongAnswerCrossUnchanged) {
  constexpr int kRepeats = 180000;
  std::string expected;
  for (int i = 0; i < kRepeats; ++i)
    expected +=
        "\xF0\x9F\x98\x80\xC3\xA9\xEF\xBF\xBD\xED\x95\x9C"
        "b";
  std::vector<std::string> echoed;
  harness().on_call = [&](const CommandCall& call) {
    if (call.args.is_object() && call.args.contains("echo")) echoed.push_back(call.args["echo"]);
  };
  // Seen from the window's loop while the call runs: pieces held in between.
  HeldSample sample(*view);
  const json result = run_js(
      view->native(), "const text = '\\u{1F600}\\u00e9\\udc00\\ud55cb'.repeat(" + std::to_string(kRepeats) + R"JS();
    const long = window.__QUORVEL__.invoke('runner_info', { echo: text });
    const short = window.__QUORVEL__.invoke('runner_info', { echo: 'after' });
    const [first, second] = await Promise.all([long, short]);
    return { same: first.echo === text.replaceAll('\udc00', '\ufffd'), length: first.echo.length, second };
  )JS");
  EXPECT_EQ(result, json({{"value", {{"same", true}, {"length", kRepeats * 6}, {"second", {{"echo", "after"}}}}}}));
  // The short call made after the long one arrives after it.
  ASSERT_EQ(echoed.size(), 2u);
  EXPECT_TRUE(echoed[0] == expected) << "the long call's text was changed on its way";
  EXPECT_EQ(echoed[1], "after");
  EXPECT_GT(sample.most_held(), 0u);
  EXPECT_EQ(view->pieces().held_bytes(), 0u);
}

// A page that sends 200 MB to a command it may not call is refused at its
// first piece: the view never keeps a byte of it, and a call made meanwhile
// is answered.
TEST_F(PagePiecesInTheWindow, ALongCallARefusedPageSendsIsNeverGathered) {
  const int calls_before = harness().handled_calls;
  for (const std::string command : {"desktop_request", "no_such_command"}) {
    SCOPED_TRACE(command);
    HeldSample sample(*view);
    const json result = run_js(view->native(), "const command = '" + command + R"JS(';
      const outcome = async (p) => {
        try { await p; return 'resolved'; } catch (e) { return 'rejected ' + (e instanceof Error ? e.message : e); }
      };
      const refused = outcome(window.__QUORVEL__.invoke(command, { body: 'x'.repeat(200000000) }));
      const beside = outcome(window.__QUORVEL__.invoke('runner_info', { echo: 'beside' }));
      return [await refused, await beside];
    )JS");
    EXPECT_EQ(result, json({{"value", {"rejected Command " + command + " not allowed by ACL", "resolved"}}}));
    EXPECT_EQ(sample.most_held(), 0u);
    EXPECT_EQ(view->pieces().held_bytes(), 0u);
  }
  EXPECT_EQ(harness().handled_calls - calls_before, 2);
}

// A page that names a text longer than a view holds is told so at once.
TEST_F(PagePiecesInTheWindow, AMessageLongerThanTheViewHoldsIsRefusedAsSuch) {
  const json result = run_js(view->native(), raw_posts() + R"JS(
    return await outcome(raw({ call: '', piece: 0, last: false, length: 300000000 }, '{"echo":"'));
  )JS");
  EXPECT_EQ(result, json({{"value", "rejected " + std::string(kMessageTooLong)}}));
  EXPECT_EQ(view->pieces().held_bytes(), 0u);
}

// A head longer than any the page API writes is refused before the window
// copies or reads it, whoever posts it, and the refusal does not carry it
// back; the longest head the page API writes still reaches the access table.
TEST_F(PagePiecesInTheWindow, AnOverLongHeadIsRefusedBeforeItIsRead) {
  const json result = run_js(view->native(), raw_posts() + R"JS(
    const post = (message) => window.webkit.messageHandlers.quorvel.postMessage(message);
    const shown = async (p) => {
      const text = await outcome(p);
      return text.length > 300 ? text.slice(0, 100) + '... (' + text.length + ' units)' : text;
    };
    const long = 'x'.repeat(20000000);
    const answers = {};
    answers.keyless = await shown(post({ head: '{"command":"' + long + '"}', args: '' }));
    answers.keylessNotJson = await shown(post({ head: long, args: '' }));
    answers.keyedLongName = await shown(raw({ command: long }, 'null'));
    answers.keyedLongPiece = await shown(raw({ call: long, piece: 1, last: false }, '}'));
    answers.nameOf65 = await shown(raw({ command: 'n'.repeat(65) }, 'null'));
    answers.nameOf65Escaped = await shown(raw({ command: '\u0001'.repeat(65) }, 'null'));
    answers.nameOf64 = await shown(raw({ command: 'n'.repeat(64) }, 'null'));
    // Each unit written as a six-letter escape, in a long piece's head.
    answers.longestName = await shown(window.__QUORVEL__.invoke('\u0001'.repeat(64), 'y'.repeat(70000)));
    answers.after = await shown(window.__QUORVEL__.invoke('runner_info', { echo: 'after' }));
    return answers;
  )JS");
  const std::string head_refused = "rejected " + std::string(kOverLongHead);
  const std::string name_refused = "rejected " + std::string(kOverLongCommand);
  EXPECT_EQ(result, json({{"value",
                           {{"keyless", head_refused},
                            {"keylessNotJson", head_refused},
                            {"keyedLongName", head_refused},
                            {"keyedLongPiece", head_refused},
                            {"nameOf65", name_refused},
                            {"nameOf65Escaped", name_refused},
                            {"nameOf64", "rejected Command " + std::string(64, 'n') + " not allowed by ACL"},
                            {"longestName", "rejected Command " + std::string(64, '\x01') + " not allowed by ACL"},
                            {"after", "resolved {\"echo\":\"after\"}"}}}}))
      << result.dump();
}

// A later piece is judged by the call it names before its text is taken: one
// of a call the view does not hold, or out of its call's order, is refused
// for that whatever it carries, and so is a piece of a call refused at its
// first piece.
TEST_F(PagePiecesInTheWindow, ALaterPieceIsJudgedByItsCallBeforeItsTextIsTaken) {
  HeldSample sample(*view);
  const json result = run_js(view->native(), raw_posts() + R"JS(
    const post = (head, args) => window.webkit.messageHandlers.quorvel.postMessage(
      { head: JSON.stringify({ key, origin: location.origin, command: 'runner_info', ...head }), args });
    const answers = {};
    answers.unknownNumber = await outcome(post({ call: '4242', piece: 1, last: false }, 7));
    answers.unknownNone = await outcome(post({ call: '4242', piece: 1, last: true }));
    answers.unknownLong = await outcome(post({ call: '4242', piece: 1, last: false }, 'x'.repeat(200000000)));
    await outcome(raw({ command: 'desktop_request', call: '', piece: 0, last: false, length: 200000000 }, '{'));
    answers.ofRefused = await outcome(post({ command: 'desktop_request', call: '1', piece: 1, last: false }, 7));
    const call = await raw({ call: '', piece: 0, last: false }, '{"echo":');
    answers.outOfOrder = await outcome(post({ call, piece: 2, last: true }, 7));
    answers.afterOutOfOrder = await outcome(post({ call, piece: 1, last: true }, 7));
    return answers;
  )JS");
  const std::string unknown = "rejected Refused a page message piece of an unknown call";
  EXPECT_EQ(result, json({{"value",
                           {{"unknownNumber", unknown},
                            {"unknownNone", unknown},
                            {"unknownLong", unknown},
                            {"ofRefused", unknown},
                            {"outOfOrder", "rejected Refused a page message piece out of order"},
                            {"afterOutOfOrder", unknown}}}}))
      << result.dump();
  EXPECT_LT(sample.most_held(), 1000u);
  EXPECT_EQ(view->pieces().held_bytes(), 0u);
}

// Each piece is a page message of its own: keyed, in order, of its own call.
TEST_F(PagePiecesInTheWindow, PiecesAreRefusedUnlessTheyContinueTheirOwnCall) {
  const json result = run_js(view->native(), raw_posts() + R"JS(
    const answers = {};
    const first = (args) => raw({ call: '', piece: 0, last: false }, args);
    answers.wrongKey = await outcome(window.webkit.messageHandlers.quorvel.postMessage({
      head: JSON.stringify({ key: 'x' + key.slice(1), origin: location.origin, command: 'runner_info', call: '',
                             piece: 0, last: false }), args: '{' }));
    answers.unknownCall = await outcome(raw({ call: '999999', piece: 1, last: true }, '}'));
    answers.alone = await outcome(raw({ call: '', piece: 0, last: true }, '{}'));
    answers.malformed = await outcome(raw({ call: 7, piece: 0, last: false }, '{'));

    const skipped = await first('{"echo":');
    answers.skipped = await outcome(raw({ call: skipped, piece: 2, last: true }, '"x"}'));
    answers.afterSkipped = await outcome(raw({ call: skipped, piece: 1, last: true }, '"x"}'));

    const renamed = await first('{"echo":');
    answers.renamed = await outcome(window.webkit.messageHandlers.quorvel.postMessage({
      head: JSON.stringify({ key, origin: location.origin, command: 'app_info', call: renamed, piece: 1, last: true }),
      args: '"x"}' }));

    // A forged piece without the key leaves the call it names alone.
    const kept = await first('{"echo":"k');
    answers.keyless = await outcome(window.webkit.messageHandlers.quorvel.postMessage({
      head: JSON.stringify({ origin: location.origin, command: 'runner_info', call: kept, piece: 1, last: true }),
      args: 'forged"}' }));
    answers.kept = await outcome(raw({ call: kept, piece: 1, last: true }, 'ept"}'));

    // Two calls under way at once keep their own pieces.
    const a = await first('{"echo":"a');
    const b = await first('{"echo":"b');
    const aEnd = raw({ call: a, piece: 1, last: true }, 'aa"}');
    const bEnd = raw({ call: b, piece: 1, last: true }, 'bb"}');
    answers.interleaved = [await outcome(aEnd), await outcome(bEnd)];

    answers.unknownAnswer = await outcome(raw({ answer: '999999', piece: 0 }, ''));
    return answers;
  )JS");
  const std::string key_refused = "rejected Refused a page message without the page key";
  EXPECT_EQ(result, json({{"value",
                           {{"wrongKey", key_refused},
                            {"unknownCall", "rejected Refused a page message piece of an unknown call"},
                            {"alone", "rejected Refused a page message piece: a message in one piece is sent whole"},
                            {"malformed", "rejected Refused a malformed page message piece"},
                            {"skipped", "rejected Refused a page message piece out of order"},
                            {"afterSkipped", "rejected Refused a page message piece of an unknown call"},
                            {"renamed", "rejected Refused a page message piece out of order"},
                            {"keyless", key_refused},
                            {"kept", "resolved \"{\\\"echo\\\":\\\"kept\\\"}\""},
                            {"interleaved", json::array({"resolved \"{\\\"echo\\\":\\\"aaa\\\"}\"",
                                                         "resolved \"{\\\"echo\\\":\\\"bbb\\\"}\""})},
                            {"unknownAnswer", "rejected Refused a request for a piece of an unknown answer"}}}}))
      << result.dump();
  EXPECT_EQ(view->pieces().held_bytes(), 0u);
}

// A call's id is its view's: another view's page cannot continue it.
TEST_F(PagePiecesInTheWindow, ACallIsContinuedOnlyFromItsOwnView) {
  const json started =
      run_js(view->native(), raw_posts() + "return await raw({ call: '', piece: 0, last: false }, '{');");
  ASSERT_TRUE(started.contains("value")) << started.dump();
  WebViewSpec spec;
  spec.label = "other";
  spec.url = "about:blank";
  auto added = launcher_window()->add_child(spec, {0, 85}, {400, 300});
  ASSERT_TRUE(added);
  auto other = std::dynamic_pointer_cast<AppWebView>(*added);
  ASSERT_TRUE(wait_for_load(other->native(), "about:blank"));
  webkit_web_view_load_html(other->native(), "<p>other</p>", "http://127.0.0.1:9/");
  ASSERT_TRUE(wait_for_load(other->native(), "127.0.0.1:9/"));
  const std::string call = started["value"];
  EXPECT_EQ(run_js(other->native(),
                   raw_posts() + "return await outcome(raw({ call: '" + call + "', piece: 1, last: true }, '}'));"),
            json({{"value", "rejected Refused a page message piece of an unknown call"}}));
  // Still the launcher's to finish.
  EXPECT_EQ(run_js(view->native(), raw_posts() + "return await outcome(raw({ call: '" + call +
                                       "', piece: 1, last: true }, '\"echo\":1}'));"),
            json({{"value", "resolved \"{\\\"echo\\\":1}\""}}));
}

// Nobody finishes what a document left under way, nor fetches its answers.
TEST_F(PagePiecesInTheWindow, WhatADocumentLeftUnderWayIsDroppedWhenItGoes) {
  const json started = run_js(view->native(), raw_posts() + R"JS(
    const call = await raw({ call: '', piece: 0, last: false }, '{"echo":"' + 'x'.repeat(100000));
    // A long answer never fetched.
    const held = await raw({}, JSON.stringify({ echo: 'y'.repeat(500000) }));
    return { call, pieces: held.pieces };
  )JS");
  ASSERT_TRUE(started.contains("value")) << started.dump();
  EXPECT_EQ(started["value"]["pieces"], 4);
  EXPECT_GT(view->pieces().held_bytes(), 600000u);
  ASSERT_TRUE(view->reload());
  ASSERT_TRUE(wait_until([&] { return view->pieces().held_bytes() == 0; }));
  ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
  const std::string call = started["value"]["call"];
  EXPECT_EQ(run_js(view->native(),
                   raw_posts() + "return await outcome(raw({ call: '" + call + "', piece: 1, last: true }, '\"}'));"),
            json({{"value", "rejected Refused a page message piece of an unknown call"}}));
}

}  // namespace
}  // namespace quorvel::gtk::testing
