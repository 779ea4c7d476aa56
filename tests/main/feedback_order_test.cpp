#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "feedback/feedback_messages.h"
#include "feedback_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

Json note_args(const std::string& id) {
  return {{"id", id},
          {"title", "t"},
          {"description", "d"},
          {"page", "/"},
          {"workspace", ""},
          {"attachments", Json::array({Json::array({"a.png", png_data()})})}};
}

// Answers in the order they were given, each with the index of its call.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<size_t, CommandAnswer>> given;

  Reply reply_for(size_t index) {
    return Reply([this, index](CommandAnswer answer) {
      std::lock_guard lock(mutex);
      given.emplace_back(index, std::move(answer));
      changed.notify_all();
    });
  }
  bool wait_for_count(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return given.size() >= count; });
  }
};

// Saves fired back to back, then a list: every call is answered once, in the
// order the calls were sent, and the list sees every note saved before it.
TEST(FeedbackOrder, CallsAreAnsweredInTheOrderTheyWereSent) {
  FeedbackFixture f;
  constexpr size_t kSaves = 150;
  Answers answers;
  for (size_t i = 0; i < kSaves; ++i) {
    dispatch_command(CommandCall{"feedback_note", f.studio, f.app,
                                 Json{{"operation", "save"}, {"note", note_args(numbered_id(unsigned(i)))}},
                                 answers.reply_for(i)});
  }
  dispatch_command(CommandCall{"feedback_note", f.launcher, f.app, Json{{"operation", "list"}},
                               answers.reply_for(kSaves)});
  ASSERT_TRUE(answers.wait_for_count(kSaves + 1));

  std::lock_guard lock(answers.mutex);
  ASSERT_EQ(answers.given.size(), kSaves + 1);
  for (size_t i = 0; i < kSaves; ++i) {
    const auto& [index, answer] = answers.given[i];
    ASSERT_EQ(index, i);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(Json::parse(answer->text)["id"], numbered_id(unsigned(i)));
  }
  const auto& [index, listed] = answers.given.back();
  EXPECT_EQ(index, kSaves);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(Json::parse(listed->text).size(), kSaves);
}

// The caller is judged by the document that sent the message, when it
// arrives: a view that changes document while the call waits gets the answer
// its sending document deserved.
TEST(FeedbackOrder, TheCallerIsJudgedWhenTheMessageArrives) {
  struct Case {
    const char* name;
    std::string sent_from;
    std::string then_showing;
    bool allowed;
  };
  const std::vector<Case> cases{
      {"a foreign page that leaves for the service", "https://elsewhere.example/", kStudioUrl, false},
      {"the service page that leaves for a foreign one", kStudioUrl, "https://elsewhere.example/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedbackFixture f;
    f.studio->set_url(c.sent_from);
    Answers answers;
    {
      // The stalled line keeps the queued call from its body until the view
      // has moved on; the verdict it then hears was made when it arrived.
      LineStall stall(*f.app);
      dispatch_command(CommandCall{"feedback_note", f.studio, f.app, Json{{"operation", "list"}}, answers.reply_for(0)});
      f.studio->set_url(c.then_showing);
    }
    ASSERT_TRUE(answers.wait_for_count(1));
    const auto& answer = answers.given.front().second;
    if (c.allowed) {
      EXPECT_TRUE(answer) << answer.error();
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), kCallerRefused);
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
