// "list" over 200 notes with a 1 MB image each, against reading and parsing
// the same files with the JSON library alone.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "main/feedback_command.h"
#include "feedback/note_json.h"
#include "feedback/note_store.h"
#include "support/fake_shell.h"

namespace {

using namespace quorvel;

constexpr int kNotes = 200;
constexpr size_t kImageBytes = 1'000'000;

struct NoteDirectory {
  NoteDirectory() {
    root = std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(::getpid()));
    notes = root / "feedback";
    std::filesystem::create_directories(notes);
    for (int i = 0; i < kNotes; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", i);
      std::string payload(kImageBytes, 'A');
      for (size_t k = 0; k < payload.size(); k += 7) payload[k] = "abcXYZ019+/"[(k + i) % 11];
      SavedNote saved{Note{id, "제목 " + std::to_string(i), "설명\n두 번째 줄", "/studio/posts", "ws_01",
                           {{"screen.png", "data:image/png;base64," + payload}}},
                      1'700'000'000'000ULL + static_cast<uint64_t>(i), "open"};
      std::ofstream(notes / (std::string(id) + ".json"), std::ios::binary) << saved_note_to_pretty_json(saved).value();
    }
    app = testing::FakeApp::create();
    app->set_data_dir(root);
    launcher = app->add_webview("launcher", "launcher", "quorvel://localhost/index.html");
  }
  ~NoteDirectory() { std::filesystem::remove_all(root); }

  std::filesystem::path root;
  std::filesystem::path notes;
  std::shared_ptr<testing::FakeApp> app;
  std::shared_ptr<testing::FakeWebView> launcher;
};

NoteDirectory& directory() {
  static NoteDirectory dir;
  return dir;
}

void BM_FeedbackNoteList(benchmark::State& state) {
  auto& dir = directory();
  for (auto _ : state) {
    auto answer = feedback_note(*dir.launcher, *dir.app, "list", std::nullopt, std::nullopt, std::nullopt);
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer->text.data());
  }
}

// The notes alone, without the answer's JSON text.
void BM_ListSavedNotes(benchmark::State& state) {
  auto& dir = directory();
  for (auto _ : state) {
    auto notes = list_saved_notes(dir.notes);
    if (!notes) state.SkipWithError(notes.error().c_str());
    benchmark::DoNotOptimize(notes->data());
  }
}

void BM_JsonLibraryReadAndParse(benchmark::State& state) {
  auto& dir = directory();
  for (auto _ : state) {
    size_t parsed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.notes)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      auto value = nlohmann::json::parse(text);
      parsed += value.size();
    }
    benchmark::DoNotOptimize(parsed);
  }
}

#define NOTE_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true)
NOTE_BENCH(BM_FeedbackNoteList);
NOTE_BENCH(BM_ListSavedNotes);
NOTE_BENCH(BM_JsonLibraryReadAndParse);

}  // namespace

BENCHMARK_MAIN();
