#pragma once

// A fake application whose data directory is a scratch directory, with the
// three web views that may call feedback_note.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "main/commands/feedback_note.h"
#include "main/dispatch_command.h"
#include "config/origins.h"
#include "feedback/note_samples.h"
#include "platform/task_runtime.h"
#include "support/fake_shell.h"

namespace quorvel::testing {

// Holds the application's arrival line with a job waiting at a gate, so that
// the calls dispatched meanwhile wait behind it; opened when released or dropped.
class LineStall {
 public:
  explicit LineStall(App& app) {
    arrival_line(app)->submit({[opened = gate_.get_future().share()] { opened.wait(); }, nullptr});
  }
  ~LineStall() { release(); }
  LineStall(const LineStall&) = delete;
  LineStall& operator=(const LineStall&) = delete;
  void release() {
    if (released_) return;
    released_ = true;
    gate_.set_value();
  }

 private:
  std::promise<void> gate_;
  bool released_ = false;
};

inline const std::string kLauncherUrl = "quorvel://localhost/index.html";
inline const std::string kStudioUrl = std::string(SERVICE_ORIGIN) + "/studio";

class FeedbackFixture {
 public:
  FeedbackFixture() : app(FakeApp::create()) {
    app->set_data_dir(scratch.path());
    app->add_window("launcher");
    launcher = app->add_webview("launcher", "launcher", kLauncherUrl);
    studio = app->add_webview("launcher", "studio", kStudioUrl);
    app->manage(runtime);
  }
  ~FeedbackFixture() { runtime->wait_idle(); }

  CommandAnswer call(const std::string& operation, const std::optional<Note>& note = std::nullopt,
                     const std::optional<std::string>& id = std::nullopt,
                     const std::optional<std::string>& status = std::nullopt) {
    return feedback_note(*launcher, *app, operation, note, id, status);
  }

  // Through the dispatcher, arguments as the page sends them; the command
  // runs as a task, so this waits for its one answer.
  CommandAnswer dispatch(const std::shared_ptr<FakeWebView>& view, Json args) {
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = answered->get_future();
    Reply reply([answered](CommandAnswer a) { answered->set_value(std::move(a)); });
    dispatch_command(CommandCall{"feedback_note", view, app, std::move(args), reply});
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return std::unexpected(std::string("no answer"));
    }
    return answer.get();
  }

  std::filesystem::path notes() const { return scratch.notes(); }

  ScratchDir scratch;
  std::shared_ptr<FakeApp> app;
  std::shared_ptr<TaskRuntime> runtime = std::make_shared<TaskRuntime>(2);
  std::shared_ptr<FakeWebView> launcher;
  std::shared_ptr<FakeWebView> studio;
};

inline Json parsed(const CommandAnswer& answer) { return Json::parse(answer.value().text); }

}  // namespace quorvel::testing
