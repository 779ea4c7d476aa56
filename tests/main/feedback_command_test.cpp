/*
 * Exercises the feedback_note command against a fake shell and a scratch data directory, with each
 * test building its own FeedbackFixture. The tests fix who may call, which depends on the view's
 * label and URL together. They also fix that shell and file-system errors come back as their own
 * text, the exact message for each bad argument, and what save, status and list leave on disk. For
 * list they check the newest-first cut at two hundred, tie order, which file names are read, and
 * that one bad file fails the whole call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "feedback/feedback_messages.h"
#include "feedback/note_json.h"
#include "feedback_fixture.h"

namespace quorvel::testing {
namespace {

const std::string kOrigin(SERVICE_ORIGIN);

// A refused caller must be turned away before the data directory is looked up, so every refusal
// should leave this false.
bool data_dir_asked(const FakeApp& app) {
  const auto calls = app.calls();
  return std::ranges::find(calls, "app.app_data_dir") != calls.end();
}

// The launcher label passes only on the launcher's page, and studio and service-login only on the
// service origin. There, path, query, fragment, user info and an explicit :443 change nothing, but
// another host or port does. Labels match exactly, so "Studio" and "launcher-2" are refused.
TEST(FeedbackCaller, OnlyTheLauncherPageAndTheServiceViews) {
  struct Case {
    const char* label;
    std::string url;
    bool allowed;
  } cases[] = {
      {"launcher", kLauncherUrl, true},
      {"launcher", "http://quorvel.localhost/index.html", true},
      {"launcher", kOrigin + "/", false},
      {"launcher", "https://example.com/", false},
      {"studio", kOrigin + "/studio/posts?x=1#y", true},
      {"studio", "https://user:secret@" + kOrigin.substr(8) + "/", true},
      {"studio", kOrigin + ":443/", true},
      {"studio", "https://quorvel.kr/", false},
      {"studio", kLauncherUrl, false},
      {"studio", kOrigin + ":8443/", false},
      {"service-login", kOrigin + "/login", true},
      {"service-login", kOrigin + ":444/login", false},
      {"service-login", "https://accounts.kakao.com/login", false},
      {"studio-dev", kOrigin + "/", false},
      {"studio-dev", "http://127.0.0.1:4173/", false},
      {"Studio", kOrigin + "/", false},
      {"launcher-2", kLauncherUrl, false},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps the call log empty; an earlier allowed case would otherwise
    // leave app.app_data_dir in it.
    FeedbackFixture f;
    auto view = f.app->add_webview("launcher", c.label, c.url);
    // list is the probe because an allowed caller on an empty scratch directory gets exactly "[]".
    const auto answer = feedback_note(*view, *f.app, "list", std::nullopt, std::nullopt, std::nullopt);
    if (c.allowed) {
      ASSERT_TRUE(answer.has_value()) << c.label << " " << c.url << ": " << answer.error();
      EXPECT_EQ(answer->text, "[]");
    } else {
      ASSERT_FALSE(answer.has_value()) << c.label << " " << c.url;
      EXPECT_EQ(answer.error(), kCallerRefused) << c.label << " " << c.url;
      EXPECT_FALSE(data_dir_asked(*f.app)) << c.label << " " << c.url;
    }
  }
}

TEST(FeedbackCommand, ShellFailuresPassThrough) {
  FeedbackFixture f;
  // The calling view's URL lookup is a shell call too; its failure text comes back unchanged
  // rather than as a refusal.
  f.app->fail_call("studio.url", "web view is gone");
  EXPECT_EQ(feedback_note(*f.studio, *f.app, "list", {}, {}, {}).error(), "web view is gone");
  f.app->fail_call("app.app_data_dir", "no data directory");
  EXPECT_EQ(f.call("list").error(), "no data directory");
  // The directory is resolved before the operation is looked at.
  EXPECT_EQ(f.call("Save").error(), "no data directory");
  // save without a note and status without an id would fail validation too, yet they still report
  // the directory error.
  EXPECT_EQ(f.call("save").error(), "no data directory");
  EXPECT_EQ(f.call("status").error(), "no data directory");
}

// Validation order is pinned here. The name must match exactly in lower case, save then needs a
// note, and status needs an id before a status. A bad id shape and a bad status value both give
// kBadStatus. A well-formed id with a valid status reaches the disk, where a missing note gives
// the OS text.
TEST(FeedbackCommand, MessagesOfEachOperation) {
  struct Case {
    const char* what;
    std::string operation;
    std::optional<std::string> id;
    std::optional<std::string> status;
    std::string error;
  } cases[] = {
      {"capitalised save", "Save", {}, {}, std::string(kOperationUnsupported)},
      {"upper-case list", "LIST", {}, {}, std::string(kOperationUnsupported)},
      {"empty operation", "", {}, {}, std::string(kOperationUnsupported)},
      {"save without a note", "save", {}, {}, std::string(kNoNote)},
      {"status without id or status", "status", {}, {}, std::string(kNoId)},
      {"status without id", "status", {}, "open", std::string(kNoId)},
      {"status without status", "status", kNoteId, {}, std::string(kNoStatus)},
      {"unknown status", "status", kNoteId, "closed", std::string(kBadStatus)},
      {"status in capitals", "status", kNoteId, "Open", std::string(kBadStatus)},
      {"malformed id", "status", "../secret", "open", std::string(kBadStatus)},
      {"no such note", "status", kNoteId, "resolved", "No such file or directory (os error 2)"},
      {"empty status", "status", kNoteId, "", std::string(kBadStatus)},
      {"status with a trailing space", "status", kNoteId, "resolved ", std::string(kBadStatus)},
      {"status with a dash", "status", kNoteId, "in-progress", std::string(kBadStatus)},
      {"id of 37 bytes", "status", std::string(kNoteId) + "0", "open", std::string(kBadStatus)},
      {"bad id and bad status", "status", "x", "closed", std::string(kBadStatus)},
      {"empty id", "status", "", "open", std::string(kBadStatus)},
  };
  for (const auto& c : cases) {
    FeedbackFixture f;
    const auto answer = f.call(c.operation, std::nullopt, c.id, c.status);
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error(), c.error) << c.what;
    // Not even "no such note", which gets past validation and reads the disk, creates the notes
    // directory.
    EXPECT_FALSE(std::filesystem::exists(f.notes())) << c.what << ": only save and list create the directory";
  }
}

// The answer is the record as written, with status "open", a numeric createdAt and each attachment
// as a data and name object. Its raw text must begin with the attachments key.
TEST(FeedbackCommand, SaveAnswersTheStoredRecord) {
  FeedbackFixture f;
  const auto answer = f.call("save", sample_note());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const Json note = parsed(answer);
  EXPECT_EQ(note["id"], kNoteId);
  EXPECT_EQ(note["status"], "open");
  EXPECT_TRUE(note["createdAt"].is_number_unsigned());
  EXPECT_EQ(note["attachments"][0], (Json{{"data", png_data()}, {"name", "screen-1.png"}}));
  EXPECT_TRUE(answer->text.starts_with("{\"attachments\":[{\"data\":")) << answer->text.substr(0, 40);
}

// createdAt must fall between clock readings taken just before and after the save, so a value in
// seconds would fail the lower bound.
TEST(FeedbackCommand, CreatedAtIsTheWallClockInMilliseconds) {
  FeedbackFixture f;
  const auto millis = [] {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  const uint64_t before = millis();
  const Json note = parsed(f.call("save", sample_note()));
  const uint64_t after = millis();
  EXPECT_GE(note["createdAt"].get<uint64_t>(), before);
  EXPECT_LE(note["createdAt"].get<uint64_t>(), after);
}

// What stands at `<id>.json` and `<id>.tmp` when the status of kNoteId changes.
TEST(FeedbackStatus, EachStateOfTheNoteFile) {
  // The planted record has createdAt 77 and a status no operation accepts. A successful change
  // therefore shows that the stored status is not checked and that createdAt is carried over.
  const std::string stored = saved_note_to_pretty_json(SavedNote{sample_note(), 77, "weird"}).value();
  const std::string changed = saved_note_to_pretty_json(SavedNote{sample_note(), 77, "in_progress"}).value();
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> plant;
    const char* error;  // null: changed; empty: any text
  } cases[] = {
      {"a stored note with a status of its own", [&](const auto& json, const auto&) { write_file(json, stored); },
       nullptr},
      {"a stale temporary file longer than the note",
       [&](const auto& json, const auto& tmp) {
         write_file(json, stored);
         // If the rewrite reused this 200 000-byte file without truncating, stray bytes would
         // survive, so success demands the exact changed text.
         write_file(tmp, std::string(200'000, 'x'));
       },
       nullptr},
      {"a directory as the temporary file",
       [&](const auto& json, const auto& tmp) {
         write_file(json, stored);
         std::filesystem::create_directory(tmp);
       },
       "Is a directory (os error 21)"},
      {"a directory as the note", [](const auto& json, const auto&) { std::filesystem::create_directory(json); },
       "Is a directory (os error 21)"},
      {"a malformed note", [](const auto& json, const auto&) { write_file(json, "{\"id\":\"x\"}"); },
       "missing field `title`"},
      {"an empty note file", [](const auto& json, const auto&) { write_file(json, ""); }, ""},
  };
  for (const auto& c : cases) {
    FeedbackFixture f;
    std::filesystem::create_directories(f.notes());
    const auto json = f.notes() / (std::string(kNoteId) + ".json");
    const auto tmp = f.notes() / (std::string(kNoteId) + ".tmp");
    c.plant(json, tmp);
    // Taken only when the note is a regular file, so failing cases can prove it was left as it
    // was.
    const std::string before = std::filesystem::is_regular_file(json) ? read_file(json) : "";
    const auto answer = f.call("status", std::nullopt, kNoteId, "in_progress");
    if (c.error) {
      ASSERT_FALSE(answer.has_value()) << c.what;
      if (*c.error) {
        EXPECT_EQ(answer.error(), c.error) << c.what;
      }
      if (std::filesystem::is_regular_file(json)) {
        EXPECT_EQ(read_file(json), before) << c.what;
      }
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << c.what << ": " << answer.error();
    EXPECT_EQ(parsed(answer)["status"], "in_progress") << c.what;
    EXPECT_EQ(parsed(answer)["createdAt"], 77) << c.what;
    EXPECT_EQ(read_file(json), changed) << c.what;
    EXPECT_FALSE(std::filesystem::exists(tmp)) << c.what;
  }
}

// Both list and save fail on a file standing where the notes directory belongs; only the "(os
// error N)" shape of the error is checked, and the file is untouched.
TEST(FeedbackCommand, NoteDirectoryThatIsAFileFailsSaveAndList) {
  FeedbackFixture f;
  write_file(f.notes(), "not a directory");
  for (const auto& answer : {f.call("list"), f.call("save", sample_note())}) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().ends_with(")") && answer.error().find(" (os error ") != std::string::npos)
        << answer.error();
  }
  EXPECT_EQ(read_file(f.notes()), "not a directory");
}

TEST(FeedbackList, FreshInstallationCreatesTheDirectory) {
  FeedbackFixture f;
  EXPECT_EQ(f.call("list").value().text, "[]");
  EXPECT_TRUE(std::filesystem::is_directory(f.notes()));
}

// Writes a record straight to disk, bypassing the command; the title carries the time so records
// differ.
void store(const std::filesystem::path& dir, const std::string& id, uint64_t created_at) {
  Note note = sample_note(id);
  note.title = "note " + std::to_string(created_at);
  write_file(dir / (id + ".json"), saved_note_to_pretty_json(SavedNote{note, created_at, "open"}).value());
}

// 201 records, one over the cap, with createdAt 1000 to 1200. Since 37 shares no factor with 201,
// (i * 37) % 201 uses each index once, so i = 1 writes id 37 at time 1001. Newest first must give
// 1200 down to 1001, dropping 1000.
TEST(FeedbackList, KeepsTheNewestTwoHundred) {
  FeedbackFixture f;
  std::filesystem::create_directories(f.notes());
  // Names do not follow time, so the listing order tells nothing.
  for (unsigned i = 0; i < 201; ++i) store(f.notes(), numbered_id((i * 37) % 201), 1000 + i);
  const Json notes = parsed(f.call("list"));
  ASSERT_EQ(notes.size(), 200u);
  for (unsigned k = 0; k < 200; ++k) EXPECT_EQ(notes[k]["createdAt"], 1200 - k) << k;
}

TEST(FeedbackList, EqualTimesKeepTheListingOrder) {
  FeedbackFixture f;
  std::filesystem::create_directories(f.notes());
  // Every third index gets 5000 and the rest 4000 + i, at most 4599, so exactly 200 records tie
  // and fill the answer.
  for (unsigned i = 0; i < 600; ++i) store(f.notes(), numbered_id(i), i % 3 == 0 ? 5000 : 4000 + i);
  std::vector<std::string> listing;
  for (const auto& entry : std::filesystem::directory_iterator(f.notes())) {
    listing.push_back(entry.path().stem());
  }
  std::vector<std::string> expected_ties;
  for (const auto& id : listing) {
    // The hex digits from position 24 give back the index, keeping tied ids in the test's own
    // listing order.
    if (std::stoul(id.substr(24), nullptr, 16) % 3 == 0) expected_ties.push_back(id);
  }
  const Json notes = parsed(f.call("list"));
  ASSERT_EQ(notes.size(), 200u);
  for (unsigned k = 0; k < 200; ++k) EXPECT_EQ(notes[k]["id"], expected_ties[k]) << k;
}

// Each decoy holds text that is not a note, and one bad note fails a whole list, so a single
// result proves none was read.
TEST(FeedbackList, SkipsFilesThatAreNotNotes) {
  FeedbackFixture f;
  std::filesystem::create_directories(f.notes());
  store(f.notes(), numbered_id(1), 10);
  for (const char* name :
       {"00000000-0000-4000-8000-000000000002.tmp", "a.JSON", "b.Json", ".json", "c.json.bak", "json", "d.jso"}) {
    write_file(f.notes() / name, "not a note");
  }
  write_file(f.notes() / "e.\xFF", "not a note");
  const Json notes = parsed(f.call("list"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["id"], numbered_id(1));
}

// Every file below holds a valid note; only the name decides whether it is read.
TEST(FeedbackList, ReadsExactlyTheNamesWithAJsonExtension) {
  // A name is read when it ends in lower-case ".json" with something before it. The stem may be
  // "." or hold bytes that are not UTF-8, and need not look like an id.
  struct Case {
    std::string name;
    bool listed;
  } cases[] = {
      {"00000000-0000-4000-8000-000000000001.json", true},
      {"not-a-note-id.json", true},
      {"a.tmp.json", true},
      {"..json", true},
      {"...json", true},
      {"\xFF\xFE.json", true},
      {"note.json.tmp", false},
      {"00000000-0000-4000-8000-000000000001.tmp", false},
      {"a.JSON", false},
      {"a.Json", false},
      {".json", false},
      {"json", false},
      {"a.json ", false},
      {"a.jsonl", false},
      {"a.json~", false},
      {"a.", false},
      {"a.\xFF", false},
      {"a.js\xFFon", false},
  };
  FeedbackFixture f;
  std::filesystem::create_directories(f.notes());
  std::vector<std::string> expected;
  for (unsigned i = 0; i < std::size(cases); ++i) {
    write_file(f.notes() / cases[i].name,
               saved_note_to_pretty_json(SavedNote{sample_note(numbered_id(100 + i)), 1000 + i, "open"}).value());
    if (cases[i].listed) expected.push_back(numbered_id(100 + i));
  }
  // Directories that are not named like notes are passed over, never opened.
  std::filesystem::create_directory(f.notes() / "drafts");
  std::filesystem::create_directory(f.notes() / (numbered_id(2) + ".tmp"));
  std::ranges::reverse(expected);  // newest first
  std::vector<std::string> listed;
  for (const Json& note : parsed(f.call("list"))) listed.push_back(note["id"]);
  EXPECT_EQ(listed, expected);
}

// One unreadable entry beside a good note fails the call with its own reader or OS text. A UTF-8
// fault wins over a type error that comes earlier in the text.
TEST(FeedbackList, OneBadNoteFailsTheWholeList) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> plant;
    std::string error;
  } cases[] = {
      {"malformed note", [](const auto& dir) { write_file(dir / "bad.json", "{\"id\":1}"); },
       "invalid type: integer `1`, expected a string"},
      {"not UTF-8", [](const auto& dir) { write_file(dir / "bad.json", "{\"id\":\"\xFF\"}"); },
       "stream did not contain valid UTF-8"},
      {"not UTF-8 after a malformed field",
       [](const auto& dir) { write_file(dir / "bad.json", "{\"id\":1,\"title\":\"\xFF\"}"); },
       "stream did not contain valid UTF-8"},
      {"a directory named like a note", [](const auto& dir) { std::filesystem::create_directory(dir / "x.json"); },
       "Is a directory (os error 21)"},
      {"a note with no extension before it", [](const auto& dir) { write_file(dir / "..json", ""); }, ""},
      // A link is refused as it stands, not followed to whatever it names.
      {"a dangling symbolic link named like a note",
       [](const auto& dir) { std::filesystem::create_symlink(dir / "gone", dir / "link.json"); },
       "Too many levels of symbolic links (os error 40)"},
      {"a note file holding an array", [](const auto& dir) { write_file(dir / "arr.json", "[]"); },
       "invalid type: sequence, expected struct SavedNote"},
  };
  for (const auto& c : cases) {
    FeedbackFixture f;
    std::filesystem::create_directories(f.notes());
    store(f.notes(), numbered_id(1), 10);
    c.plant(f.notes());
    const auto answer = f.call("list");
    ASSERT_FALSE(answer.has_value()) << c.what;
    // An empty expected text accepts any failure; the empty "..json" file only has to fail.
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error) << c.what;
    }
  }
}

// Arguments are decoded before the body runs. A null note or id counts as absent, and a note of
// the wrong type fails even for status. A missing operation is reported ahead of the caller check
// that refuses studio-dev.
TEST(FeedbackDispatch, NoteIsDecodedBeforeTheBodyRuns) {
  FeedbackFixture f;
  auto studio_dev = f.app->add_webview("launcher", "studio-dev", kOrigin + "/");
  EXPECT_EQ(f.dispatch(f.launcher, {{"operation", "list"}, {"note", nullptr}}).value().text, "[]");
  EXPECT_EQ(f.dispatch(f.launcher, {{"operation", "status"}, {"note", 5}, {"id", kNoteId}}).error(),
            "invalid args `note` for command `feedback_note`: invalid type: integer `5`, expected struct Note");
  EXPECT_EQ(
      f.dispatch(studio_dev, Json::object()).error(),
      "invalid args `operation` for command `feedback_note`: command feedback_note missing required key operation");
  EXPECT_EQ(f.dispatch(studio_dev, {{"operation", "list"}}).error(), kCallerRefused);
  EXPECT_EQ(f.dispatch(f.launcher, {{"operation", "save"}, {"note", nullptr}}).error(), kNoNote);

  // Attachments arrive as [name, data] pairs and come back in the saved record as objects with a
  // name.
  const Json note = {{"id", kNoteId},      {"title", "t"},
                     {"description", "d"}, {"page", "/"},
                     {"workspace", ""},    {"attachments", Json::array({Json::array({"a.png", png_data()})})}};
  const auto saved = f.dispatch(f.studio, {{"operation", "save"}, {"note", note}, {"id", nullptr}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(parsed(saved)["attachments"][0]["name"], "a.png");
}

// A throw midway through one call poisons the lock for calls on another app object, so it is
// shared. Caller checks still run first, and the directory is never created. Running in a child
// process keeps the poisoned lock from reaching other tests.
TEST(FeedbackLock, BrokenLockRefusesEveryLaterCall) {
  // The child ends with std::exit, which skips the destructors of the
  // statement's locals: the fixture lives in a scope that closes first, so
  // that its scratch folder is removed.
  EXPECT_EXIT(
      {
        const bool refused = [] {
          FeedbackFixture f;
          // An operation that fails midway, on a folder it cannot vouch for.
          struct DataDirFails : FakeApp {
            Result<std::filesystem::path> app_data_dir() override { throw std::runtime_error("failed midway"); }
          } broken;
          // The throw must come back as this call's own error text, or the child exits 1.
          if (run_feedback_note(broken, "list", {}, {}, {}).error() != "failed midway") return false;
          const bool refused_first =
              f.call("list").error() == kLockPoisoned && f.call("save", sample_note()).error() == kLockPoisoned;
          auto other = f.app->add_webview("launcher", "studio-dev", kOrigin + "/");
          const bool caller_first = feedback_note(*other, *f.app, "list", {}, {}, {}).error() == kCallerRefused;
          return refused_first && caller_first && !std::filesystem::exists(f.notes());
        }();
        std::exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel::testing
