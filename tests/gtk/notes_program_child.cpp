// The program's own start-up (the code main() runs) in temporary directories,
// whose launcher page sends note saves once it has loaded:
//   notes_program_child <application id> <data dir> <resource dir> <saves> <then>
// It sends <saves> saves (note i has the id notes_program_id(i)), a list
// every thousand, and waits for nothing but the program to have taken them
// all; <then> is "app_info" (a call answered at once, after every save has
// arrived) or "list" (the notes listed, after every save has been handled).
// Then it writes "arrived <answer as JSON>" on its standard output and goes on
// running until something ends it.

#include <cstdio>
#include <memory>
#include <string>

#include "main/program_shell.h"
#include "platform/gtk/app_webview.h"
#include "shell_harness.h"

namespace {

constexpr const char* kSend = R"JS(
  const note = (i) => ({
    id: i.toString(16).padStart(8, '0') + '-0000-4000-8000-00000000cafe',
    title: '메모 ' + i,
    description: '창을 닫기 전에 보낸 메모 ' + i,
    page: '/studio',
    workspace: 'w1',
    attachments: [{ name: 'shot-' + i + '.png', data: 'data:image/png;base64,' + 'iVBORw0KGgo'.repeat(100) + i }],
  });
  const invoke = window.__QUORVEL__.invoke;
  for (let i = 0; i < saves; i++) {
    invoke('feedback_note', { operation: 'save', note: note(i) }).catch(() => {});
    if (i % 1000 === 999) invoke('feedback_note', { operation: 'list' }).catch(() => {});
  }
  if (then === 'list') return (await invoke('feedback_note', { operation: 'list' })).map((n) => n.id);
  return (await invoke('app_info')).version;
)JS";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  using namespace quorvel;
  const std::string saves = argv[4];
  const std::string then = argv[5];
  run_program({argv[1], argv[2], argv[3]}, [&](App& app, gtk::ShellEvent event) {
    if (event != gtk::ShellEvent::ready) return;
    auto view = std::dynamic_pointer_cast<gtk::AppWebView>(app.get_webview("launcher"));
    if (!view || !gtk::testing::wait_for_load(view->native(), "/index.html")) {
      std::fputs("the launcher page did not load\n", stderr);
      return;
    }
    const auto answer = gtk::testing::run_js(
        view->native(), "const saves = " + saves + ", then = '" + then + "';" + std::string(kSend));
    std::printf("arrived %s\n", answer.dump().c_str());
    std::fflush(stdout);
  });
}
