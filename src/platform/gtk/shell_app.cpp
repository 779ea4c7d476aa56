/*
 * Builds and runs the GTK application that holds the program's windows, and routes page commands,
 * exit signals and display loss into the program's handlers. ShellBuilder collects the handlers.
 * build checks the application id and the display, makes the data directories and the page key,
 * and connects startup and activate. run installs the signal watch and runs the GLib loop. Once
 * the loop returns, it delivers the exit event, releases every toolkit object and may execute the
 * program anew. The window list and the type-keyed state each have their own mutex, and windows()
 * hands out a copy.
 */
#include "platform/gtk/shell_app.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/child_process.h"
#include "platform/gtk/appearance.h"
#include "platform/gtk/display_loss.h"
#include "platform/gtk/page_api.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/web_engine.h"
#include "platform/gtk/web_storage.h"
#include "platform/private_dir.h"
#include "platform/process_end.h"
#include "platform/sent_from.h"
#include "platform/signals.h"

namespace quorvel::gtk {
namespace {

// Runs a program callback from a C signal: nothing may unwind into GLib.
template <class F>
void guarded(const char* what, F&& f) {
  // Any exception, typed or not, is caught and printed with its label, so the callback returns
  // normally to GLib.
  try {
    f();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s failed: %s\n", what, error.what());
  } catch (...) {
    std::fprintf(stderr, "%s failed\n", what);
  }
}

// A heap box carrying the shell pointer to a C signal callback; each connection gets its own.
struct ShellRef {
  ShellApp* shell;
};

// The web engine's sandbox traps the whole process when its storage path is not
// a directory, so the paths are checked (and made) before it is created. They
// hold the session cookies: only the user may enter them.
Status prepare_data_dirs(const std::filesystem::path& data_dir) {
  // The base directory is made first, then the engine's data and cache directories. The first
  // failure stops the loop and names the directory.
  const auto [web_data, web_cache] = web_storage_dirs(data_dir);
  for (const auto& dir : {data_dir, web_data, web_cache}) {
    if (auto made = create_private_dir(dir); !made) {
      return fail("cannot use the data directory " + dir.string() + ": " + made.error());
    }
  }
  return {};
}

}  // namespace

std::filesystem::path user_data_dir() { return g_get_user_data_dir(); }

// Each setter replaces an earlier handler of its kind and returns the builder, so the calls can be
// chained.
ShellBuilder& ShellBuilder::single_instance(SecondInstanceHandler handler) {
  second_instance_ = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::args_read_by_handler(ArgsReadByHandler reads_own) {
  reads_own_args_ = std::move(reads_own);
  return *this;
}
ShellBuilder& ShellBuilder::on_window_event(WindowEventHandler handler) {
  window_event_ = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
ShellBuilder& ShellBuilder::window_view(WindowViewHook hook) {
  window_view_ = std::move(hook);
  return *this;
}

Result<std::shared_ptr<GtkShell>> ShellBuilder::build(ShellContent content, ShellOptions options) {
  // Checked before anything is created, so a bad id fails without opening a display.
  if (!g_application_id_is_valid(options.application_id.c_str())) {
    return fail("invalid application identifier `" + options.application_id + "`");
  }
  if (!gtk_init_check()) {
    // A variable set to an empty string counts as unset. The message then tells an unreachable
    // display apart from none being named.
    const auto named = [](const char* name) { return g_getenv(name) && *g_getenv(name); };
    return fail(std::string("cannot open a display for the window: ") +
                (named("DISPLAY") || named("WAYLAND_DISPLAY")
                     ? "the display that DISPLAY or WAYLAND_DISPLAY names does not answer"
                     : "neither DISPLAY nor WAYLAND_DISPLAY is set") +
                "; run the program inside a desktop session");
  }
  // The directories come before the key and the shell object, so a failure here leaves nothing to
  // tear down.
  if (auto ready = prepare_data_dirs(options.data_dir); !ready) return fail(ready.error());
  std::string key;
  try {
    // new_page_key throws only when libsodium cannot start; the throw becomes a failed Result.
    key = new_page_key();
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  auto shell = std::make_shared<ShellApp>(std::move(content), std::move(options));
  shell->page_key_ = std::move(key);
  shell->second_instance_ = std::move(second_instance_);
  // Single instance only when a second-instance handler was given. GApplication then turns a later
  // launch into another activate of this process; with G_APPLICATION_NON_UNIQUE each launch runs
  // on its own.
  shell->unique_ = static_cast<bool>(shell->second_instance_);
  shell->command_handler_ = std::move(command_handler_);
  shell->reads_own_args_ = std::move(reads_own_args_);
  shell->window_event_ = std::move(window_event_);
  shell->setup_ = std::move(setup_);
  shell->window_view_ = std::move(window_view_);
  for (auto& [type, value] : state_) shell->put_state(type, std::move(value));

  const auto flags = shell->unique_ ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  shell->application_ =
      GObjectHandle<GtkApplication>::adopt(gtk_application_new(shell->options_.application_id.c_str(), flags));
  auto* application = shell->application_.get();
  // The callbacks reach the shell through the raw pointer in ShellRef, which does not own it; the
  // shared_ptr returned below is what keeps the shell alive.
  shell->signals_.push_back(connect_signal(
      application, "startup",
      +[](GApplication*, ShellRef* ref) { guarded("start-up", [&] { ref->shell->on_startup(); }); },
      new ShellRef{shell.get()}));
  shell->signals_.push_back(connect_signal(
      application, "activate",
      +[](GApplication*, ShellRef* ref) { guarded("activation", [&] { ref->shell->on_activate(); }); },
      new ShellRef{shell.get()}));
  return std::shared_ptr<GtkShell>(shell);
}

ShellApp::ShellApp(ShellContent content, ShellOptions options)
    : content_(std::move(content)), options_(std::move(options)) {
  // readlink writes no terminating null and returns -1 on failure, so the returned length builds
  // the string. A failure keeps the /proc link itself as the path.
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  executable_path_ = length > 0 ? std::string(path, static_cast<size_t>(length)) : "/proc/self/exe";
}

ShellApp::~ShellApp() {
  signals_.clear();
  std::lock_guard lock(windows_mutex_);
  windows_.clear();
}

void ShellApp::on_startup() {
  // Runs from the startup signal, before any window exists. Appearance and the web engine come
  // first; the document filters keep their rules under the web cache directory.
  set_up_appearance();
  set_up_web_engine(*this, web_context_, session_);
  document_filters_ = std::make_unique<DocumentFilters>(web_storage_dirs(options_.data_dir).cache / "content-rules");
}

void ShellApp::complete_window_view(WebViewSpec& spec) {
  if (window_view_) window_view_(*this, spec);
}

Result<WebKitUserContentFilter*> ShellApp::document_filter(const std::vector<std::string>& origins) {
  if (!document_filters_) return fail("the web engine is not set up");
  return document_filters_->for_origins(origins);
}

void ShellApp::on_activate() {
  // exchange returns the old flag, so only the first activate builds the windows. Each later one,
  // a second launch of a unique application, goes to the second-instance handler if there is one.
  if (activated_.exchange(true)) {
    if (second_instance_) second_instance_(*this);
    return;
  }
  for (const auto& spec : content_.windows) {
    auto window = std::make_shared<AppWindow>(*this, spec);
    {
      std::lock_guard lock(windows_mutex_);
      // The window joins the list before its native window is made. The first window that cannot
      // be created stops the loop with status 1; earlier windows stay listed and are released
      // after the loop in run.
      windows_.push_back(window);
    }
    if (auto created = window->create_native(application_.get()); !created) {
      std::fprintf(stderr, "%s\n", created.error().c_str());
      exit_status_ = 1;
      g_application_quit(G_APPLICATION(application_.get()));
      return;
    }
  }
  if (setup_) {
    Status done;
    try {
      // A setup that throws counts as failed. A failed setup destroys every window and quits with
      // status 1, and ready is never delivered.
      done = setup_(*this);
    } catch (const std::exception& error) {
      done = fail(error.what());
    }
    if (!done) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      exit_status_ = 1;
      for (const auto& window : windows()) gtk_window_destroy(window->native());
      g_application_quit(G_APPLICATION(application_.get()));
      return;
    }
  }
  deliver(ShellEvent::ready);
}

void ShellApp::deliver(ShellEvent event) {
  // Events arriving before run sets a handler are dropped.
  if (!on_event_) return;
  guarded("run event", [&] { on_event_(*this, event); });
}

int ShellApp::run(RunEventHandler on_event) {
  on_event_ = std::move(on_event);
  // A closed terminal, logout, kill, Ctrl-C and Ctrl-\ end the program as
  // closing its window does, so the exit events (and the runner bridge's
  // shutdown) still happen. The handlers stay until the exit event is over: a
  // repeated signal is no reason to cut that shutdown short.
  std::optional<ExitSignals> exit_signals;
  guint exit_signal_source = 0;
  // Without the catch, the program keeps running and signals take their default action.
  if (auto caught = ExitSignals::catch_them()) {
    exit_signals.emplace(std::move(*caught));
    exit_signal_source = g_unix_fd_add(
        exit_signals->fd(), G_IO_IN,
        +[](gint, GIOCondition, gpointer data) {
          auto* shell = static_cast<ShellApp*>(data);
          // quit is called only when take reports a caught signal. The source keeps watching, so a
          // repeated signal queues quit again.
          if (shell->exit_signals_->take()) shell->quit();
          return gboolean(G_SOURCE_CONTINUE);
        },
        this);
    // Points into the local optional. It is set back to null before that optional is reset below.
    exit_signals_ = &*exit_signals;
  } else {
    std::fprintf(stderr, "Signals will end the program at once: %s\n", caught.error().c_str());
  }
  watch_display_loss([this] { display_lost(); });
  begin_ui_loop();
  // No arguments are passed, so GApplication never sees the program's command line.
  const int status = g_application_run(G_APPLICATION(application_.get()), 0, nullptr);
  end_ui_loop();
  // The window is gone from the screen before the exit's waits begin.
  if (auto* display = gdk_display_get_default()) gdk_display_flush(display);
  // activated_ is set at the top of on_activate, so exit is delivered even when window creation or
  // setup then failed.
  if (activated_) deliver(ShellEvent::exit);
  stop_watching_display_loss();
  if (exit_signal_source) g_source_remove(exit_signal_source);
  exit_signals_ = nullptr;
  exit_signals.reset();
  // Tasks may still hold the shell or its views after the loop; whichever thread
  // drops the last reference must find no GTK or WebKit object left to free.
  for (const auto& window : windows()) window->release_native();
  signals_.clear();
  document_filters_.reset();
  session_ = {};
  web_context_ = {};
  // A restart happens only after a clean exit. execv returns only on failure, which is printed,
  // and run then returns normally.
  if (restart_ && exit_status_ == 0) {
    // The new program starts with no children of this one.
    end_child_processes();
    // The argument list holds only a program name, so the new program gets none of this one's
    // arguments.
    char* const arguments[] = {const_cast<char*>("vessora-desktop"), nullptr};
    ::execv(executable_path_.c_str(), arguments);
    std::fprintf(stderr, "Restart failed: %s\n", std::strerror(errno));
  }
  // A status the shell set wins over the loop's own.
  return exit_status_ != 0 ? exit_status_ : status;
}

void ShellApp::quit() {
  auto application = application_;
  // quit only queues the work. The windows are destroyed and the application quits when the UI
  // loop runs the task.
  detail::queue_on_ui([this, application] {
    // Runs before the windows go, so the handler sees exit_requested while they still exist.
    last_window_closing();
    for (const auto& window : windows()) {
      if (window->native()) gtk_window_destroy(window->native());
    }
    g_application_quit(G_APPLICATION(application.get()));
  });
}

void ShellApp::display_lost() {
  std::fputs("Quorvel: the connection to the display is lost\n", stderr);
  // Nothing of the toolkit works any more; the program's own exit still does.
  last_window_closing();
  if (activated_) deliver(ShellEvent::exit);
  end_process(kDisplayLossStatus);
}

void ShellApp::restart() {
  restart_ = true;
  quit();
}

void ShellApp::last_window_closing() {
  // The exchange lets exit_requested be delivered at most once, whichever path gets here first.
  if (exit_requested_.exchange(true)) return;
  deliver(ShellEvent::exit_requested);
}

std::vector<std::shared_ptr<AppWindow>> ShellApp::windows() const {
  std::lock_guard lock(windows_mutex_);
  return windows_;
}

bool ShellApp::serves_local_app_to(WebKitWebView* view) const {
  if (!view) return false;
  for (const auto& window : windows()) {
    for (const auto& held : window->views()) {
      // The view is matched by its native WebKit view, and the first match answers. A view found
      // in no window is not served.
      if (held->native() == view) return held->opened_on_local_app();
    }
  }
  return false;
}

std::shared_ptr<Window> ShellApp::get_window(const std::string& label) {
  for (const auto& window : windows()) {
    // The first window with that label is returned; none gives nullptr.
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::shared_ptr<WebView> ShellApp::get_webview(const std::string& label) {
  for (const auto& window : windows()) {
    for (const auto& view : window->views()) {
      if (view->label() == label) return view;
    }
  }
  return nullptr;
}

Status ShellApp::open_in_browser(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return fail(take_error(error));
  return {};
}

void ShellApp::put_state(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(state_mutex_);
  state_[type] = std::move(value);
}

std::shared_ptr<void> ShellApp::get_state(std::type_index type) {
  std::lock_guard lock(state_mutex_);
  const auto found = state_.find(type);
  return found == state_.end() ? nullptr : found->second;
}

void ShellApp::window_event(Window& window, WindowEventKind kind) {
  if (!window_event_) return;
  guarded("window event", [&] { window_event_(window, kind); });
}

Status ShellApp::admits(AppWebView& caller, const std::string& document_url, const std::string& command) const {
  // With no access check set, every command is refused with the same text the page API uses for a
  // name that is too long.
  if (!content_.check_access) return fail("Command " + command + " not allowed by ACL");
  auto window = caller.window();
  // A view without a window is checked with an empty window label.
  const std::string window_label = window ? window->label() : "";
  return content_.check_access({command, caller.label(), window_label, document_url});
}

void ShellApp::handle_command(const std::shared_ptr<AppWebView>& caller, const std::string& document_url,
                              std::string command, Json args, std::optional<std::string> unread, Reply reply) {
  // A view closed meanwhile answers for no document.
  if (auto open = caller->url(); !open) return (void)reply.reject(open.error());
  auto sender = std::make_shared<SentFrom>(caller, document_url);
  if (!command_handler_) return (void)reply.reject("command " + command + " not found");
  try {
    CommandCall call{command, std::move(sender), shared_from_this(), CommandArgs(std::move(args)), reply,
                     std::move(unread)};
    // A false return means the handler knows no such command. Typed exceptions reject with their
    // message; any other throw rejects with a generic failure.
    if (!command_handler_(std::move(call))) reply.reject("command " + command + " not found");
  } catch (const std::exception& error) {
    reply.reject(error.what());
  } catch (...) {
    reply.reject("command " + command + " failed");
  }
}

}  // namespace quorvel::gtk
