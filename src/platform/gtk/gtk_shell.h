#pragma once

// The WebKitGTK shell: a GtkApplication with the `launcher` window, its web
// views, the local app protocol and the page command channel. This header
// includes no GTK header, so the program's entry point stays free of them.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/command.h"
#include "platform/result.h"
#include "platform/shell.h"

namespace quorvel::gtk {

using ShellEvent = quorvel::ShellEvent;

struct ShellOptions {
  std::string application_id;
  std::filesystem::path data_dir;      // per-user application data
  std::filesystem::path resource_dir;  // read-only files that ship with the program
};

// Returns false when the command is not one the program knows.
using CommandHandler = std::function<bool(CommandCall)>;
// Whether the handler reads the arguments of a command itself.
using ArgsReadByHandler = std::function<bool(std::string_view command)>;
using WindowEventHandler = std::function<void(Window&, WindowEventKind)>;
using SetupHook = std::function<Status(App&)>;
using SecondInstanceHandler = std::function<void(App&)>;
// Completes the spec of the web view that fills a window (its handlers, the
// origins its page may show) before the view is made.
using WindowViewHook = std::function<void(App&, WebViewSpec&)>;
using RunEventHandler = std::function<void(App&, ShellEvent)>;

class GtkShell;

// The platform's per-user data directory (XDG), under which the program keeps
// a directory named after its identifier.
std::filesystem::path user_data_dir();

class ShellBuilder {
 public:
  // A second start of the program calls `handler` in the running one and
  // opens no window of its own.
  ShellBuilder& single_instance(SecondInstanceHandler handler);
  template <class T>
  ShellBuilder& manage(std::shared_ptr<T> value) {
    state_.emplace_back(std::type_index(typeid(T)), std::move(value));
    return *this;
  }
  ShellBuilder& invoke_handler(CommandHandler handler);
  // The calls of the commands `reads_own` names reach the handler with their
  // arguments as the page's text (CommandCall::unread_args), so that the UI
  // thread spends nothing on their size; the others' are read before.
  ShellBuilder& args_read_by_handler(ArgsReadByHandler reads_own);
  ShellBuilder& on_window_event(WindowEventHandler handler);
  ShellBuilder& setup(SetupHook hook);
  ShellBuilder& window_view(WindowViewHook hook);

  // Fails when no display can be opened or the data directory (made private
  // when missing) cannot be made.
  Result<std::shared_ptr<GtkShell>> build(ShellContent content, ShellOptions options);

 private:
  SecondInstanceHandler second_instance_;
  CommandHandler command_handler_;
  ArgsReadByHandler reads_own_args_;
  WindowEventHandler window_event_;
  SetupHook setup_;
  WindowViewHook window_view_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> state_;
};

class GtkShell {
 public:
  virtual ~GtkShell() = default;
  // Runs the event loop until the application ends; returns the exit status.
  virtual int run(RunEventHandler on_event) = 0;
  virtual std::shared_ptr<App> app() = 0;
  // Ends the event loop as if the last window had been closed.
  virtual void quit() = 0;
};

}  // namespace quorvel::gtk
