#pragma once

// The shell's App, Window and WebView over GTK4 and WebKitGTK. Internal to
// src/platform/gtk (and the window tests, which reach the native widgets).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/gtk/gobject_handle.h"
#include "platform/gtk/gtk_shell.h"

namespace quorvel::gtk {

class ShellApp;
class AppWindow;

class AppWebView : public WebView, public std::enable_shared_from_this<AppWebView> {
 public:
  AppWebView(ShellApp& shell, std::weak_ptr<AppWindow> window, WebViewSpec spec);
  ~AppWebView() override;

  // Creates the native view with the page API, the init script and the
  // handlers of the spec; UI thread only.
  void create_native();

  std::string label() const override { return label_; }
  Result<std::string> url() const override;
  Status show() override;
  Status set_focus() override;
  Status close() override;
  Status reload() override;
  Status navigate(const std::string& url) override;
  Status set_bounds(LogicalPosition position, LogicalSize size) override;
  Result<std::vector<Cookie>> cookies_for_url(const std::string& url) override;
  Status delete_cookie(const Cookie& cookie) override;
  std::shared_ptr<Window> window() override;

  WebKitWebView* native() const { return view_.get(); }
  // Made by the program to show its own pages (the launcher), not a service.
  bool opened_on_local_app() const;
  ShellApp& shell() { return shell_; }
  const WebViewSpec& spec() const { return spec_; }
  // The address of the document the view last committed, none before the
  // first; UI thread only.
  const std::optional<std::string>& document_url() const { return document_url_; }
  void document_committed(std::string url) { document_url_ = std::move(url); }

 private:
  friend class AppWindow;
  Status require_open() const;
  // Hands the native objects to the UI loop, which drops them after the
  // current signal: GTK objects die on the UI thread, never inside their own
  // signal, whichever thread held the view last.
  void release_native();

  ShellApp& shell_;
  std::weak_ptr<AppWindow> window_;
  WebViewSpec spec_;
  std::string label_;
  GObjectHandle<WebKitUserContentManager> content_;
  GObjectHandle<WebKitWebView> view_;
  std::vector<SignalHandle> signals_;
  bool closed_ = false;
  std::optional<std::string> document_url_;
};

class AppWindow : public Window, public std::enable_shared_from_this<AppWindow> {
 public:
  AppWindow(ShellApp& shell, WindowSpec spec);
  ~AppWindow() override;

  // Creates the GtkApplicationWindow with its launcher web view; UI thread only.
  Status create_native(GtkApplication* application);

  std::string label() const override { return spec_.label; }
  Result<double> scale_factor() const override;
  Result<PhysicalSize> inner_size() const override;
  Status unminimize() override;
  Status show() override;
  Status set_focus() override;
  Result<std::vector<std::shared_ptr<WebView>>> webviews() override;
  Result<std::shared_ptr<WebView>> add_child(WebViewSpec spec, LogicalPosition position, LogicalSize size) override;

  GtkWindow* native() const { return window_.get(); }
  GtkOverlay* container() const { return overlay_; }
  // Called by a web view being closed.
  void forget(const AppWebView& view);
  std::vector<std::shared_ptr<AppWebView>> views() const;
  // Drops the window's and its views' native objects; UI thread only, once the loop has ended.
  void release_native();

 private:
  friend class AppWebView;
  void watch_surface();
  void deliver(WindowEventKind kind);

  ShellApp& shell_;
  WindowSpec spec_;
  GObjectHandle<GtkWindow> window_;
  GtkOverlay* overlay_ = nullptr;  // owned by the window
  std::vector<SignalHandle> signals_;
  mutable std::mutex views_mutex_;
  std::vector<std::shared_ptr<AppWebView>> views_;
  bool destroyed_ = false;
  int laid_out_width_ = -1;
  int laid_out_height_ = -1;
};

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
  // Whether a request of `view` may be answered with the local app's files:
  // only an open view of this shell that was made to show them.
  bool serves_local_app_to(WebKitWebView* view) const;

  // A page's call, after its message has been read; `document_url` is the
  // address of the document that sent it.
  void handle_command(const std::shared_ptr<AppWebView>& caller, const std::string& document_url, std::string command,
                      Json args, Reply reply);
  void window_event(Window& window, WindowEventKind kind);
  // The last window is about to close.
  void last_window_closing();

 private:
  friend class ShellBuilder;
  void on_startup();
  void on_activate();
  void deliver(ShellEvent event);
  void put_state(std::type_index type, std::shared_ptr<void> value) override;
  std::shared_ptr<void> get_state(std::type_index type) override;

  ShellContent content_;
  ShellOptions options_;
  SecondInstanceHandler second_instance_;
  CommandHandler command_handler_;
  WindowEventHandler window_event_;
  SetupHook setup_;
  RunEventHandler on_event_;
  bool unique_ = false;

  std::string page_key_;
  GObjectHandle<GtkApplication> application_;
  GObjectHandle<WebKitWebContext> web_context_;
  GObjectHandle<WebKitNetworkSession> session_;
  std::vector<SignalHandle> signals_;

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<AppWindow>> windows_;
  std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;

  bool activated_ = false;
  bool exit_requested_ = false;
  bool restart_ = false;
  // Read at start: once an update has replaced the program file, /proc/self/exe
  // still names the old one, and a restart must run the new.
  std::string executable_path_;
  int exit_status_ = 0;
};

// Shared by the views: the one web context and network session of the shell.
void set_up_web_engine(ShellApp& shell, GObjectHandle<WebKitWebContext>& context,
                       GObjectHandle<WebKitNetworkSession>& session);
void place_child(GtkWidget* widget, LogicalPosition position, LogicalSize size);
// Light appearance whatever the system's, and the window icon.
void set_up_appearance();

}  // namespace quorvel::gtk
