#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "feedback/feedback_messages.h"
#include "feedback_fixture.h"
#include "main/commands/note_queue.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<CommandAnswer>> given;

  explicit Answers(size_t count) : given(count) {}
  Reply reply_for(size_t index) {
    return Reply([this, index](CommandAnswer answer) {
      std::lock_guard lock(mutex);
      given[index] = std::move(answer);
      changed.notify_all();
    });
  }
  bool wait_all() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s,
                            [&] { return std::ranges::all_of(given, [](auto& a) { return a.has_value(); }); });
  }
};

Json save_args(unsigned n) {
  const Note note = sample_note(numbered_id(n));
  return {{"operation", "save"},
          {"note",
           {{"id", note.id},
            {"title", note.title},
            {"description", note.description},
            {"page", note.page},
            {"workspace", note.workspace},
            {"attachments", Json::array({Json::array({"a.png", png_data()})})}}}};
}

// The program ends with note calls in line behind a running one: a call that
// comes later is refused at once, the lists still waiting are dropped, and
// every save and status change that arrived is written before the wait for
// the line returns.
TEST(NoteCallsAtEnd, WhatArrivedIsWrittenAndWaitingListsAreDropped) {
  FeedbackFixture f;
  const Json calls[] = {
      save_args(0),
      {{"operation", "list"}},
      save_args(1),
      {{"operation", "status"}, {"id", numbered_id(0)}, {"status", "resolved"}},
      {{"operation", "list"}},
  };
  constexpr size_t kLate = std::size(calls);
  Answers answers(kLate + 1);
  {
    // The calls wait behind a stalled line.
    LineStall stall(*f.app);
    for (size_t i = 0; i < kLate; ++i) {
      dispatch_command(CommandCall{"feedback_note", f.studio, f.app, calls[i], answers.reply_for(i)});
    }
    stop_note_calls(*f.app);
    dispatch_command(CommandCall{"feedback_note", f.studio, f.app, save_args(2), answers.reply_for(kLate)});
  }
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(finish_note_calls(*f.app, 60s));
  // Dropped lists and late calls are no failed writes.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(answers.wait_all());

  const auto& given = answers.given;
  ASSERT_TRUE(*given[0]) << given[0]->error();
  EXPECT_EQ(parsed(*given[0])["id"], numbered_id(0));
  ASSERT_TRUE(*given[2]) << given[2]->error();
  ASSERT_TRUE(*given[3]) << given[3]->error();
  EXPECT_EQ(parsed(*given[3])["status"], "resolved");
  for (const size_t dropped : {size_t(1), size_t(4), kLate}) {
    ASSERT_FALSE(*given[dropped]) << dropped;
    EXPECT_EQ(given[dropped]->error(), kNotesClosing) << dropped;
  }
  EXPECT_EQ(Json::parse(read_file(f.notes() / (numbered_id(0) + ".json")))["status"], "resolved");
  EXPECT_TRUE(std::filesystem::exists(f.notes() / (numbered_id(1) + ".json")));
  EXPECT_FALSE(std::filesystem::exists(f.notes() / (numbered_id(2) + ".json")));
}

// Saves and status changes that fail once the program is ending reach no
// page: the end says on standard error how many failed, and the first
// failure's text. One that failed before, while its page could still be
// told, is not counted.
TEST(NoteCallsAtEnd, WritesThatFailAtTheEndAreCountedOnStandardError) {
  FeedbackFixture f;
  // Nothing can be written where a file stands in place of the note folder.
  std::ofstream(f.notes()) << "in the way";
  const auto told = f.dispatch(f.studio, save_args(100));
  ASSERT_FALSE(told);

  const Json calls[] = {
      save_args(0), {{"operation", "list"}},
      save_args(1), {{"operation", "status"}, {"id", numbered_id(0)}, {"status", "resolved"}},
      save_args(2),
  };
  Answers answers(std::size(calls));
  LineStall stall(*f.app);
  for (size_t i = 0; i < std::size(calls); ++i) {
    dispatch_command(CommandCall{"feedback_note", f.studio, f.app, calls[i], answers.reply_for(i)});
  }
  stop_note_calls(*f.app);
  stall.release();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(finish_note_calls(*f.app, 60s));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answers.wait_all());
  EXPECT_EQ(said,
            "Quorvel: 4 note saves or status changes failed as the program ended; the first: " + told.error() + "\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(f.notes()));
}

// A note folder that stops answering does not hold the end for ever, and the
// end says how many note calls it left in line: the job that hangs is no call
// here, as the tidy-up at start is none, and a call refused at once is gone.
TEST(NoteCallsAtEnd, TheWaitGivesUpWhenNothingEndsAndCountsTheCallsLeft) {
  const struct {
    std::vector<Json> calls;
    std::string said;
  } cases[] = {
      {{}, "Quorvel: the note folder stopped answering; 0 note calls were left in line\n"},
      {{save_args(0)}, "Quorvel: the note folder stopped answering; 1 note call was left in line\n"},
      {{save_args(0), {{"operation", "list"}}, {{"operation", "status"}, {"id", numbered_id(0)}, {"status", "open"}}},
       "Quorvel: the note folder stopped answering; 3 note calls were left in line\n"},
  };
  for (const auto& c : cases) {
    FeedbackFixture f;
    Answers answers(c.calls.size() + 1);
    LineStall stall(*f.app);
    for (size_t i = 0; i < c.calls.size(); ++i) {
      dispatch_command(CommandCall{"feedback_note", f.studio, f.app, c.calls[i], answers.reply_for(i)});
    }
    stop_note_calls(*f.app);
    dispatch_command(CommandCall{"feedback_note", f.studio, f.app, save_args(9), answers.reply_for(c.calls.size())});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(finish_note_calls(*f.app, 50ms));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    stall.release();
    ASSERT_TRUE(answers.wait_all());
    if (!c.calls.empty()) EXPECT_TRUE(*answers.given[0]);
  }
}

}  // namespace
}  // namespace quorvel::testing
