// Note saves, lists and bridge calls fired together from the launcher page
// without awaiting, through the program's own shell and the stand-in bridge:
// every call is answered exactly once, and the note calls in the order sent.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "main/run_event.h"
#include "program_harness.h"
#include "shell_harness.h"
#include "support/temp_dir.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;

// Each save adds one note call; with kListEvery a list follows every tenth save, and the first
// kBridgeCalls iterations each add one runner_setup, so 2000 + 2000 / 10 + 2000 = 4200 calls are
// sent, the count checked after the page script returns.
constexpr int kSaves = 2000;
// A list is sent when i % 10 == 9, after saves 10, 20 and so on. It counts as missing when it
// returns fewer notes than the saves before it, capped at 200.
constexpr int kListEvery = 10;
constexpr int kBridgeCalls = 2000;

// Fires everything at once and keeps a tally in the page.
const std::string kFire = R"JS(
  const saves = )JS" + std::to_string(kSaves) + R"JS(, listEvery = )JS" + std::to_string(kListEvery) +
                          R"JS(, bridgeCalls = )JS" + std::to_string(kBridgeCalls) + R"JS(;
  const tally = { sent: 0, settled: 0, twice: 0, failed: [], noteOrder: [], listsMissing: 0 };
  window.__tally = tally;
  const track = (promise, onValue) => {
    tally.sent++;
    let done = false;
    promise.then((value) => {
      if (done) { tally.twice++; return; }
      done = true; tally.settled++;
      if (onValue) onValue(value);
    }, (error) => {
      if (done) { tally.twice++; return; }
      done = true; tally.settled++;
      tally.failed.push(String(error));
    });
  };
  const id = (n) => "00000000-0000-4000-8000-" + n.toString(16).padStart(12, "0");
  let noteCall = 0;
  for (let i = 0; i < saves; i++) {
    const sequence = noteCall++;
    track(window.__QUORVEL__.invoke("feedback_note", { operation: "save", note:
      { id: id(i), title: "t", description: "d", page: "/", workspace: "", attachments: [] } }),
      () => tally.noteOrder.push(sequence));
    if (i % listEvery === listEvery - 1) {
      const listSequence = noteCall++;
      const savedBefore = i + 1;
      track(window.__QUORVEL__.invoke("feedback_note", { operation: "list" }), (notes) => {
        tally.noteOrder.push(listSequence);
        if (notes.length < Math.min(savedBefore, 200)) tally.listsMissing++;
      });
    }
    if (i < bridgeCalls) track(window.__QUORVEL__.invoke("runner_setup"));
  }
  return tally.sent;
)JS";

TEST(AnswersUnderLoad, EveryCallIsAnsweredOnceAndNoteCallsInOrder) {
  quorvel::testing::TempDir dir;
  auto shell = build_program_shell(dir.path(), "kr.quorvel.desktop.answersunderload", std::make_shared<TaskRuntime>());
  ASSERT_TRUE(shell);
  harness().shell = shell;
  json tally;
  // The callback sees every shell event and passes each to on_shell_event first, so the program
  // behaves as it does outside the test; only ready does the test's work.
  const int status = shell->run([&](App& app, ShellEvent event) {
    on_shell_event(app, event);
    if (event != ShellEvent::ready) return;
    auto view = launcher_view();
    ASSERT_TRUE(view && wait_for_load(view->native(), "/index.html"));
    // The page script counts every call as it is sent, before any can settle, so its return value
    // is the full sent count.
    const json sent = run_js(view->native(), kFire);
    ASSERT_EQ(sent, json({{"value", kSaves + kSaves / kListEvery + kBridgeCalls}}));
    // Each poll reads the tally afresh. inversions counts adjacent note answers whose sequence
    // number drops, e.g. order 0,1,3,2 gives one. failed keeps only the first five messages,
    // failures the full count.
    const auto settled = [&] {
      tally = run_js(view->native(),
                     "const t = window.__tally; let inversions = 0;"
                     " for (let i = 1; i < t.noteOrder.length; i++) if (t.noteOrder[i] < t.noteOrder[i - 1]) inversions++;"
                     " return { sent: t.sent, settled: t.settled, twice: t.twice, failed: t.failed.slice(0, 5),"
                     " failures: t.failed.length, inversions, listsMissing: t.listsMissing };")["value"];
      // The wait ends when settled reaches sent; a second answer to one call is only counted in
      // twice, checked after the run ends.
      return tally.is_object() && tally["settled"] == tally["sent"];
    };
    EXPECT_TRUE(wait_until(settled, std::chrono::minutes(4))) << tally.dump();
    // Closing the launcher window lets shell->run return, so the tally last read here is checked
    // outside the callback.
    gtk_window_close(launcher_window()->native());
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(tally.is_object()) << tally.dump();
  EXPECT_EQ(tally["settled"], tally["sent"]);
  EXPECT_EQ(tally["twice"], 0);
  EXPECT_EQ(tally["failures"], 0) << tally["failed"].dump();
  EXPECT_EQ(tally["inversions"], 0);
  EXPECT_EQ(tally["listsMissing"], 0);
  // Drops the shell from the shared harness so that a later test does not reach it.
  harness().shell.reset();
}

}  // namespace
}  // namespace quorvel::gtk::testing
