#pragma once

// A window of the GTK shell with its web views, the launcher's filling it and
// child views laid over it. Internal to src/platform/gtk (and the window tests).

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/gtk/app_webview.h"
#include "platform/gtk/gobject_handle.h"
#include "platform/shell.h"

namespace quorvel::gtk {

class ShellApp;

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
  // Compiles (once) the document rules a view of `spec` needs; turns the main loop.
  void prepare_document_rules(const WebViewSpec& spec);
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

void place_child(GtkWidget* widget, LogicalPosition position, LogicalSize size);

}  // namespace quorvel::gtk
