/*
 * Builds and runs one application window: a GTK window whose single GtkOverlay holds the window's
 * own web view as its main child and any further web views as overlay children pinned to logical
 * bounds. Public methods hop to the UI thread through run_on_ui and fail with "window closed" once
 * the destroy signal has set destroyed_. Signal handlers reach the window only through a weak
 * pointer, so a signal that fires after the window is gone does nothing. The views_ list is
 * guarded by views_mutex_ because callers on other threads read it through views() and webviews().
 */
#include "platform/gtk/app_window.h"

#include <algorithm>
#include <cmath>

#include "platform/gtk/shell_app.h"
#include "platform/gtk/ui_thread.h"
#include "platform/url.h"

namespace quorvel::gtk {
namespace {

// Signal user data; the weak pointer keeps a connected handler from holding the window alive.
struct WindowRef {
  std::weak_ptr<AppWindow> window;
};

// An address with a scheme passes unchanged; any other is taken as a path on the local scheme's
// host, with one leading slash dropped, so "/index.html" and "index.html" resolve alike.
std::string resolve_window_url(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  return std::string(kLocalScheme) + "://" + std::string(kLocalSchemeHost) + "/" +
         (url.starts_with("/") ? url.substr(1) : url);
}

}  // namespace

namespace {

// Key under which place_child stores a heap Bounds on each overlay child widget.
constexpr const char* kBoundsKey = "quorvel-bounds";

struct Bounds {
  LogicalPosition position;
  LogicalSize size;
};

// Overlay children sit exactly at their logical bounds, whatever size the
// web view would like.
gboolean child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  const auto* bounds = static_cast<const Bounds*>(g_object_get_data(G_OBJECT(widget), kBoundsKey));
  // FALSE leaves placement to GtkOverlay's default for a child that was never given bounds.
  if (!bounds) return FALSE;
  allocation->x = static_cast<int>(std::lround(bounds->position.x));
  allocation->y = static_cast<int>(std::lround(bounds->position.y));
  // Negative sizes clamp to zero before rounding, so a width of -3.2 allocates 0 and 10.5
  // allocates 11.
  allocation->width = static_cast<int>(std::lround(std::max(bounds->size.width, 0.0)));
  allocation->height = static_cast<int>(std::lround(std::max(bounds->size.height, 0.0)));
  return TRUE;
}

}  // namespace

void place_child(GtkWidget* widget, LogicalPosition position, LogicalSize size) {
  // Queuing an allocation for unchanged bounds would start another layout,
  // whose resize event would place the child again, frame after frame.
  const auto* old = static_cast<const Bounds*>(g_object_get_data(G_OBJECT(widget), kBoundsKey));
  // Exact comparison is enough: only bounds identical to the stored ones are skipped.
  if (old && old->position.x == position.x && old->position.y == position.y && old->size.width == size.width &&
      old->size.height == size.height) {
    return;
  }
  // The destroy notify frees the previous Bounds when this key is replaced and the last one when
  // the widget is finalized.
  g_object_set_data_full(G_OBJECT(widget), kBoundsKey, new Bounds{position, size},
                         [](gpointer data) { delete static_cast<Bounds*>(data); });
  // A widget not yet in the overlay gets no layout queued; add_child places the view first, so the
  // overlay finds its bounds on the first allocation.
  if (auto* parent = gtk_widget_get_parent(widget)) gtk_widget_queue_allocate(parent);
}

AppWindow::AppWindow(ShellApp& shell, WindowSpec spec) : shell_(shell), spec_(std::move(spec)) {}

AppWindow::~AppWindow() { signals_.clear(); }

// Views drop their natives before the handlers are disconnected; overlay_ is a borrowed pointer
// owned by the window, so it is only cleared.
void AppWindow::release_native() {
  for (const auto& view : views()) view->release_native();
  signals_.clear();
  overlay_ = nullptr;
  window_ = {};
}

void AppWindow::prepare_document_rules(const WebViewSpec& spec) {
  // A failure is the view's to report when it is made; the outcome is kept.
  if (!spec.document_origins.empty()) (void)shell_.document_filter(spec.document_origins);
}

// Precondition: the AppWindow is held by a shared_ptr, or weak_from_this below yields empty
// references and no handler ever reaches it.
Status AppWindow::create_native(GtkApplication* application) {
  WebViewSpec spec;
  spec.label = spec_.label;
  spec.url = resolve_window_url(spec_.url);
  // The window's own view shares the window's label and takes its address resolved to a full URL.
  shell_.complete_window_view(spec);
  // Before any widget exists: see add_child.
  prepare_document_rules(spec);
  auto* widget = gtk_application_window_new(application);
  window_ = GObjectHandle<GtkWindow>::retain(GTK_WINDOW(widget));
  auto* window = window_.get();
  gtk_window_set_title(window, spec_.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec_.width), static_cast<int>(spec_.height));
  gtk_widget_set_size_request(widget, static_cast<int>(spec_.min_width), static_cast<int>(spec_.min_height));
  gtk_window_set_resizable(window, spec_.resizable);

  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_window_set_child(window, GTK_WIDGET(overlay_));
  // child_position ignores its user data, hence the typed null.
  signals_.push_back(connect_signal(overlay_, "get-child-position", child_position, static_cast<int*>(nullptr)));

  auto view = std::make_shared<AppWebView>(shell_, weak_from_this(), std::move(spec));
  view->create_native();
  // The main child fills the overlay, so child_position is never asked about it.
  gtk_overlay_set_child(overlay_, GTK_WIDGET(view->native()));
  {
    std::lock_guard lock(views_mutex_);
    views_.push_back(view);
  }

  signals_.push_back(connect_signal(
      window, "close-request",
      +[](GtkWindow*, WindowRef* ref) -> gboolean {
        try {
          auto self = ref->window.lock();
          // With at most one window left, this close is the last one, and the shell hears of it
          // before GTK goes on; exceptions cannot cross back into the C signal, and FALSE lets the
          // default handler close the window.
          if (self && self->shell_.windows().size() <= 1) self->shell_.last_window_closing();
        } catch (...) {
        }
        return FALSE;
      },
      new WindowRef{weak_from_this()}));
  signals_.push_back(connect_signal(
      window, "destroy",
      +[](GtkWidget*, WindowRef* ref) {
        // Every UI-thread method below checks this flag before touching the native window.
        if (auto self = ref->window.lock()) self->destroyed_ = true;
      },
      new WindowRef{weak_from_this()}));
  signals_.push_back(connect_signal(
      window, "notify::scale-factor",
      +[](GObject*, GParamSpec*, WindowRef* ref) {
        if (auto self = ref->window.lock()) self->deliver(WindowEventKind::scale_factor_changed);
      },
      new WindowRef{weak_from_this()}));
  signals_.push_back(connect_signal(
      window, "realize",
      +[](GtkWidget*, WindowRef* ref) {
        // A window has no surface until it is realized, so surface layout is watched from here.
        if (auto self = ref->window.lock()) self->watch_surface();
      },
      new WindowRef{weak_from_this()}));
  gtk_window_present(window);
  return {};
}

void AppWindow::watch_surface() {
  auto* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()));
  if (!surface) return;
  // The surface lays out on every frame that asks for it; only a new size is a resize.
  signals_.push_back(connect_signal(
      surface, "layout",
      +[](GdkSurface*, int width, int height, WindowRef* ref) {
        auto self = ref->window.lock();
        // A layout repeating the last size, say 800 by 600 twice, delivers no resized event.
        if (!self || (width == self->laid_out_width_ && height == self->laid_out_height_)) return;
        self->laid_out_width_ = width;
        self->laid_out_height_ = height;
        self->deliver(WindowEventKind::resized);
      },
      new WindowRef{weak_from_this()}));
}

void AppWindow::deliver(WindowEventKind kind) {
  try {
    // Called from GTK signal handlers; a throwing listener must not unwind into GTK.
    shell_.window_event(*this, kind);
  } catch (...) {
  }
}

Result<double> AppWindow::scale_factor() const {
  return run_on_ui<double>([this]() -> Result<double> {
    if (destroyed_) return fail("window closed");
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())));
  });
}

Result<PhysicalSize> AppWindow::inner_size() const {
  return run_on_ui<PhysicalSize>([this]() -> Result<PhysicalSize> {
    if (destroyed_) return fail("window closed");
    int width = gtk_widget_get_width(GTK_WIDGET(overlay_));
    int height = gtk_widget_get_height(GTK_WIDGET(overlay_));
    // Before the first allocation the overlay reports 0, so the default size stands in; a default
    // of 800 by 600 at scale 2 gives 1600 by 1200.
    if (width <= 0 || height <= 0) gtk_window_get_default_size(window_.get(), &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
    return PhysicalSize{static_cast<uint32_t>(std::max(width, 0) * scale),
                        static_cast<uint32_t>(std::max(height, 0) * scale)};
  });
}

Status AppWindow::unminimize() {
  return run_on_ui<void>([this]() -> Status {
    if (destroyed_) return fail("window closed");
    gtk_window_unminimize(window_.get());
    return {};
  });
}

Status AppWindow::show() {
  return run_on_ui<void>([this]() -> Status {
    if (destroyed_) return fail("window closed");
    gtk_widget_set_visible(GTK_WIDGET(window_.get()), TRUE);
    return {};
  });
}

Status AppWindow::set_focus() {
  return run_on_ui<void>([this]() -> Status {
    if (destroyed_) return fail("window closed");
    gtk_window_present(window_.get());
    return {};
  });
}

// Returns a copy so callers iterate without holding the mutex while views are added or forgotten.
std::vector<std::shared_ptr<AppWebView>> AppWindow::views() const {
  std::lock_guard lock(views_mutex_);
  return views_;
}

Result<std::vector<std::shared_ptr<WebView>>> AppWindow::webviews() {
  auto all = views();
  return std::vector<std::shared_ptr<WebView>>(all.begin(), all.end());
}

void AppWindow::forget(const AppWebView& view) {
  std::lock_guard lock(views_mutex_);
  // Matches by address, so only the exact instance is removed.
  std::erase_if(views_, [&](const auto& held) { return held.get() == &view; });
}

Result<std::shared_ptr<WebView>> AppWindow::add_child(WebViewSpec spec, LogicalPosition position, LogicalSize size) {
  return run_on_ui<std::shared_ptr<WebView>>([&]() -> Result<std::shared_ptr<WebView>> {
    // Compiling the view's document rules turns the main loop, which may close
    // the window or open a view with this label meanwhile: it is done before
    // the checks, so that what follows them runs without turning it.
    prepare_document_rules(spec);
    if (destroyed_) return fail("window closed");
    // Labels are unique across the whole shell, not just this window.
    if (shell_.get_webview(spec.label)) return fail("a webview with label `" + spec.label + "` already exists");
    auto view = std::make_shared<AppWebView>(shell_, weak_from_this(), std::move(spec));
    view->create_native();
    auto* widget = GTK_WIDGET(view->native());
    place_child(widget, position, size);
    gtk_overlay_add_overlay(overlay_, widget);
    // Clipping keeps a child whose bounds extend past the window from drawing outside the overlay.
    gtk_overlay_set_clip_overlay(overlay_, widget, TRUE);
    {
      std::lock_guard lock(views_mutex_);
      views_.push_back(view);
    }
    return std::shared_ptr<WebView>(view);
  });
}

}  // namespace quorvel::gtk
