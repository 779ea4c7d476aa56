#pragma once

// The shell's App over GTK4 and WebKitGTK: the GtkApplication, its windows,
// the one web context and network session, and the page command channel.
// Internal to src/platform/gtk (and the window tests).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/gtk/app_window.h"
#include "platform/gtk/document_filter.h"
#include "platform/gtk/gobject_handle.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/signals.h"

namespace quorvel::gtk {

class ShellApp : public App, public GtkShell {
 public:
  ShellApp(ShellContent content, ShellOptions options);
  ~ShellApp() override;

  // App
  std::shared_ptr<Window> get_window(const std::string& label) override;
  std::shared_ptr<WebView> get_webview(const std::string& label) override;
  Result<std::filesystem::path> app_data_dir() override { return options_.data_dir; }
  Result<std::filesystem::path> resource_dir() override { return options_.resource_dir; }
  Status open_in_browser(const std::string& url) override;
  void restart() override;

  // GtkShell
  int run(RunEventHandler on_event) override;
  std::shared_ptr<App> app() override { return shared_from_this(); }
  void quit() override;

  const ShellContent& content() const { return content_; }
  const std::string& page_key() const { return page_key_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  WebKitNetworkSession* network_session() const { return session_.get(); }
  GtkApplication* application() const { return application_.get(); }
  std::vector<std::shared_ptr<AppWindow>> windows() const;
  // Lets the program complete the spec of a window's own web view.
  void complete_window_view(WebViewSpec& spec);
  // The compiled rules that keep a main frame on `origins`; UI thread only.
  Result<WebKitUserContentFilter*> document_filter(const std::vector<std::string>& origins);
  // Whether a request of `view` may be answered with the local app's files:
  // only an open view of this shell that was made to show them.
  bool serves_local_app_to(WebKitWebView* view) const;

  // Whether the access table lets the document at `document_url` in
  // `caller` call `command`: asked before anything of the call is gathered.
  Status admits(AppWebView& caller, const std::string& document_url, const std::string& command) const;
  // A page's call that was admitted, after its message has been read;
  // `document_url` is the address of the document that sent it; `unread`
  // holds the arguments' text for a command that reads its own.
  void handle_command(const std::shared_ptr<AppWebView>& caller, const std::string& document_url, std::string command,
                      Json args, std::optional<std::string> unread, Reply reply);
  // Whether the calls of `command` reach the handler with their arguments unread.
  bool reads_own_args(std::string_view command) const { return reads_own_args_ && reads_own_args_(command); }
  void window_event(Window& window, WindowEventKind kind);
  // The last window is about to close.
  void last_window_closing();

 private:
  friend class ShellBuilder;
  void on_startup();
  void on_activate();
  void deliver(ShellEvent event);
  // The X connection is gone: the exit events, then the process ends.
  [[noreturn]] void display_lost();
  void put_state(std::type_index type, std::shared_ptr<void> value) override;
  std::shared_ptr<void> get_state(std::type_index type) override;

  ShellContent content_;
  ShellOptions options_;
  SecondInstanceHandler second_instance_;
  CommandHandler command_handler_;
  ArgsReadByHandler reads_own_args_;
  WindowEventHandler window_event_;
  SetupHook setup_;
  WindowViewHook window_view_;
  RunEventHandler on_event_;
  bool unique_ = false;

  std::string page_key_;
  GObjectHandle<GtkApplication> application_;
  GObjectHandle<WebKitWebContext> web_context_;
  GObjectHandle<WebKitNetworkSession> session_;
  std::unique_ptr<DocumentFilters> document_filters_;
  std::vector<SignalHandle> signals_;

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<AppWindow>> windows_;
  std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;

  const ExitSignals* exit_signals_ = nullptr;  // while run() lasts
  // Also read and set by the display-loss handler, which may run on any thread.
  std::atomic<bool> activated_ = false;
  std::atomic<bool> exit_requested_ = false;
  bool restart_ = false;
  // Read at start: once an update has replaced the program file, /proc/self/exe
  // still names the old one, and a restart must run the new.
  std::string executable_path_;
  int exit_status_ = 0;
};

}  // namespace quorvel::gtk
