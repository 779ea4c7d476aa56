// The feedback panel as the launcher page runs it in the program's own shell:
// what the engine's canvas really produces ends up in the note file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "program_harness.h"
#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;

// Attaches a drawn PNG through the panel's file input and saves a note;
// answers whether the engine encodes WebP and the panel's last message.
constexpr const char* kAttachAndSave = R"JS(
  const root = document.querySelector('quorvel-feedback').shadowRoot;
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 48;
  const context = canvas.getContext('2d');
  context.fillStyle = '#3399ff';
  context.fillRect(0, 0, 64, 48);
  const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
  root.getElementById('toggle').click();
  const input = root.getElementById('files');
  const picked = new DataTransfer();
  picked.items.add(new File([blob], 'screen.png', { type: 'image/png' }));
  input.files = picked.files;
  input.dispatchEvent(new Event('change'));
  const pause = () => new Promise((done) => setTimeout(done, 50));
  for (let i = 0; i < 200 && root.querySelectorAll('#images img').length === 0; i++) await pause();
  root.getElementById('comment').value = '첨부 형식 확인';
  root.getElementById('submit').click();
  const message = root.getElementById('message');
  for (let i = 0; i < 200 && (message.textContent === '' || message.textContent === '저장 중…'); i++) await pause();
  return { webp: canvas.toDataURL('image/webp', 0.85).startsWith('data:image/webp;'), message: message.textContent };
)JS";

TEST(FeedbackPanel, StoresScreenshotsInAFormatTheEngineReallyEncodes) {
  ASSERT_TRUE(wait_for_load(launcher_view()->native(), "/index.html"));
  ASSERT_TRUE(wait_until([] {
    return run_js(launcher_view()->native(), "return !!document.querySelector('quorvel-feedback');") ==
           json({{"value", true}});
  }));
  const json answer = run_js(launcher_view()->native(), kAttachAndSave);
  ASSERT_TRUE(answer.contains("value")) << answer.dump();
  EXPECT_EQ(answer["value"]["message"], "저장했어요. 다음 피드백을 남겨주세요.");

  const auto data_dir = harness().shell->app_data_dir();
  ASSERT_TRUE(data_dir.has_value());
  std::vector<json> notes;
  for (const auto& entry : std::filesystem::directory_iterator(*data_dir / "feedback")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    notes.push_back(json::parse(in));
  }
  ASSERT_EQ(notes.size(), 1u);
  ASSERT_EQ(notes[0]["attachments"].size(), 1u);
  const std::string data = notes[0]["attachments"][0]["data"];
  const std::string expected = answer["value"]["webp"] ? "data:image/webp;base64," : "data:image/jpeg;base64,";
  EXPECT_EQ(data.substr(0, expected.size()), expected);
  EXPECT_EQ(notes[0]["attachments"][0]["name"], "screen.png");
}

}  // namespace
}  // namespace quorvel::gtk::testing
