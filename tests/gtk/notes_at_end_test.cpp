// Note saves that reached the program when it ends, run as the program's own
// process under the test's display: the launcher page sends thousands of
// saves and the program is ended the moment the last one has arrived. Every
// one is on disk, whole, whatever the ending, and no temporary file is left;
// a temporary left by a crash is dealt with at the next start.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process_status.h"
#include "support/temp_dir.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with the headers above.
#include "x_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

quorvel::testing::XServer& x_server() {
  static quorvel::testing::XServer server;
  return server;
}

std::string note_id(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-00000000cafe", i);
  return id;
}

// The program with its launcher page sending `saves` saves, then `then`
// (see notes_program_child.cpp).
class NotesProgram {
 public:
  NotesProgram(const fs::path& root, const std::string& application_id, int saves, const std::string& then)
      : root_(root) {
    fs::create_directories(root / "res");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string err = (root / "program.err").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words{QUORVEL_NOTES_PROGRAM,    application_id,         (root / "data").string(),
                                   (root / "res").string(), std::to_string(saves), then};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~NotesProgram() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      (void)quorvel::testing::child_exit_status(pid_, 10s);
    }
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }
  std::string errors() const { return read(root_ / "program.err"); }

  // What the page got for its last call, once every save has reached the program.
  std::optional<json> arrived(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(out_, &c, 1) != 1) return std::nullopt;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.rfind("arrived ", 0) == 0) return json::parse(line.substr(8), nullptr, false);
      line.clear();
    }
    return std::nullopt;
  }

  std::optional<int> ended(std::chrono::seconds limit) {
    auto status = quorvel::testing::child_exit_status(pid_, limit);
    ended_ = status.has_value();
    return status;
  }

 private:
  fs::path root_;
  pid_t pid_ = 0;
  int out_ = -1;
  bool ended_ = false;
};

fs::path notes_dir(const fs::path& root) { return root / "data" / "feedback"; }

std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().filename());
  }
  return found;
}

struct Ending {
  const char* name;
  enum { signal_sent, window_closed, display_lost } how;
  int signal;
  int status;
};

class NotesAtEnd : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override { ASSERT_TRUE(x_server()) << "these tests need a display"; }
  quorvel::testing::TempDir dir;
};

TEST_P(NotesAtEnd, EverySaveThatArrivedIsOnDiskWhole) {
  constexpr int kSaves = 3000;
  const Ending ending = GetParam();
  NotesProgram program(dir.path(), std::string("kr.quorvel.desktop.notesatend.") + ending.name, kSaves, "app_info");
  ASSERT_GT(program.pid(), 0);
  const auto arrived = program.arrived(120s);
  ASSERT_EQ(arrived, json({{"value", "0.2.0"}})) << program.errors();

  switch (ending.how) {
    case Ending::signal_sent: ASSERT_EQ(::kill(program.pid(), ending.signal), 0); break;
    case Ending::window_closed:
    case Ending::display_lost: {
      const auto windows = x_server().windows_of(program.pid());
      ASSERT_EQ(windows.size(), 1u);
      if (ending.how == Ending::window_closed) {
        x_server().close(windows[0]);
      } else {
        x_server().kill_client(windows[0]);
      }
      break;
    }
  }
  EXPECT_EQ(program.ended(240s), std::optional<int>(ending.status)) << program.errors();

  int missing = 0;
  for (int i = 0; i < kSaves; ++i) {
    const fs::path path = notes_dir(dir.path()) / (note_id(i) + ".json");
    if (!fs::exists(path)) {
      ++missing;
      continue;
    }
    const json note = json::parse(read(path), nullptr, false);
    ASSERT_FALSE(note.is_discarded()) << path;
    EXPECT_EQ(note["id"], note_id(i));
    EXPECT_EQ(note["description"], "창을 닫기 전에 보낸 메모 " + std::to_string(i));
    ASSERT_EQ(note["attachments"].size(), 1u);
    EXPECT_EQ(note["attachments"][0]["data"].get<std::string>().size(), 22u + 1100 + std::to_string(i).size());
  }
  EXPECT_EQ(missing, 0) << program.errors();
  EXPECT_EQ(temporaries(notes_dir(dir.path())), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Endings, NotesAtEnd,
                         ::testing::Values(Ending{"WindowClosed", Ending::window_closed, 0, 0},
                                           Ending{"Sigterm", Ending::signal_sent, SIGTERM, 0},
                                           Ending{"Sighup", Ending::signal_sent, SIGHUP, 0},
                                           Ending{"DisplayLost", Ending::display_lost, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A small disk of its own at the note folder, which fills up after a few
// hundred notes, and flushes each note for real; unmounted when dropped.
class SmallNoteDisk {
 public:
  explicit SmallNoteDisk(const fs::path& root) : image_(root / "notes.img"), at_(notes_dir(root)) {
    fs::create_directories(at_);
    const std::string command = "mkfs.ext4 -q -F '" + image_.string() + "' 2048 >/dev/null 2>&1 && mount -o loop '" +
                                image_.string() + "' '" + at_.string() + "' >/dev/null 2>&1";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallNoteDisk() {
    if (mounted_) (void)std::system(("umount -l '" + at_.string() + "'").c_str());
  }
  explicit operator bool() const { return mounted_; }

 private:
  fs::path image_, at_;
  bool mounted_ = false;
};

// Saves still in line when the program ends are written after the window is
// gone, where no page hears of a failure: the end says how many failed, and
// the first failure's text.
TEST(NotesOnAFullDisk, SavesThatFailAfterTheWindowIsGoneAreCounted) {
  ASSERT_TRUE(x_server()) << "these tests need a display";
  constexpr int kSaves = 10000;
  quorvel::testing::TempDir dir;
  SmallNoteDisk disk(dir.path());
  if (!disk) GTEST_SKIP() << "cannot mount a small disk here (needs root and loop devices)";
  NotesProgram program(dir.path(), "kr.quorvel.desktop.notesonafulldisk", kSaves, "app_info");
  ASSERT_GT(program.pid(), 0);
  ASSERT_EQ(program.arrived(120s), json({{"value", "0.2.0"}})) << program.errors();
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.ended(240s), std::optional<int>(0)) << program.errors();

  int written = 0;
  for (int i = 0; i < kSaves; ++i) written += fs::exists(notes_dir(dir.path()) / (note_id(i) + ".json"));
  const std::string errors = program.errors();
  const std::string said = "Quorvel: ";
  const std::string tail = " note saves or status changes failed as the program ended; the first: "
                           "No space left on device (os error 28)\n";
  const size_t at = errors.find(tail);
  ASSERT_NE(at, std::string::npos) << errors;
  const size_t start = errors.rfind(said, at);
  ASSERT_NE(start, std::string::npos) << errors;
  const int failed = std::stoi(errors.substr(start + said.size(), at - start - said.size()));
  // Those that failed while the page was still there were told to it.
  EXPECT_GT(failed, 0);
  EXPECT_LE(failed, kSaves - written);
}

// What a crash in the middle of a write leaves: a temporary holding the whole
// note (only its rename was missing) becomes the note; a torn one, one that
// names another note, and any other temporary are removed. None is ever
// listed as it is.
TEST(NotesAfterACrash, TemporariesAreCompletedOrRemovedAtTheNextStart) {
  ASSERT_TRUE(x_server()) << "these tests need a display";
  quorvel::testing::TempDir dir;
  const fs::path notes = notes_dir(dir.path());
  fs::create_directories(notes);
  const auto stored = [](const std::string& id) {
    return "{\n  \"id\": \"" + id +
           "\",\n  \"title\": \"t\",\n  \"description\": \"d\",\n  \"page\": \"/\",\n  \"workspace\": \"\",\n"
           "  \"attachments\": [],\n  \"createdAt\": 1700000000000,\n  \"status\": \"open\"\n}";
  };
  const std::string whole = note_id(1), torn = note_id(2), other = note_id(3);
  std::ofstream(notes / (whole + ".tmp")) << stored(whole);
  std::ofstream(notes / (torn + ".tmp")) << stored(torn).substr(0, 60);
  std::ofstream(notes / (other + ".tmp")) << stored(whole);
  std::ofstream(notes / "unrelated.tmp") << "not ours";

  NotesProgram program(dir.path(), "kr.quorvel.desktop.notesaftercrash", 0, "list");
  ASSERT_GT(program.pid(), 0);
  const auto listed = program.arrived(120s);
  EXPECT_EQ(listed, json({{"value", json::array({whole})}})) << program.errors();
  EXPECT_EQ(read(notes / (whole + ".json")), stored(whole));
  EXPECT_EQ(temporaries(notes), std::vector<std::string>{});
}

}  // namespace
