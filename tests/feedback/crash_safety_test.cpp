#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "feedback/note_store.h"
#include "note_samples.h"

namespace quorvel::testing {
namespace {

constexpr unsigned kIds = 24;
const char* const kStatuses[] = {"open", "in_progress", "resolved"};

// Runs in the child until it is killed: new notes, repeated saves and status
// changes, each note large enough that a kill often lands inside a write.
[[noreturn]] void save_and_change_forever(const std::filesystem::path& dir, unsigned seed) {
  std::mt19937 random(seed);
  for (;;) {
    const unsigned n = random() % kIds;
    Note note = sample_note(numbered_id(n));
    note.attachments[0].data = png_data(std::string(200'000 + n * 1000, 'A' + static_cast<char>(n % 26)));
    (void)save_feedback_note(dir, note);
    (void)change_note_status(dir, numbered_id(random() % kIds), kStatuses[random() % 3]);
  }
}

TEST(CrashSafety, KilledWritersNeverLeaveATornNote) {
  ScratchDir scratch;
  const auto dir = scratch.notes();
  std::mt19937 random(20240611);
  int kills = 0;
  for (int round = 0; round < 150; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_and_change_forever(dir, static_cast<unsigned>(round));
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 15'000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    kills += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

    if (!std::filesystem::exists(dir)) continue;
    const auto listed = list_saved_notes(dir);
    ASSERT_TRUE(listed.has_value()) << "round " << round << ": " << listed.error();
    for (const SavedNote& note : *listed) EXPECT_EQ(note.note.attachments.size(), 2u);
  }
  EXPECT_EQ(kills, 150);
  // The writers got far enough for the kills to mean something.
  EXPECT_GE(list_saved_notes(dir).value().size(), kIds / 2);
}

}  // namespace
}  // namespace quorvel::testing
