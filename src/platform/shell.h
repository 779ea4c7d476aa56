#pragma once

// The seam between the program and the web-view shell. The GTK shell in
// src/platform/gtk implements it for real; tests/support holds an in-memory
// double. Every call may fail with the shell's own message text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace quorvel {

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

// A cookie's expiry as the store reports it: a wall-clock time together with
// its offset from UTC.
struct CookieExpiry {
  int64_t local_seconds = 0;  // the wall-clock reading, counted as if it were UTC
  int32_t utc_offset_seconds = 0;
  bool operator==(const CookieExpiry&) const = default;
};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  std::optional<CookieExpiry> expires;
  std::optional<bool> secure;     // absent when the store does not report it
  std::optional<bool> http_only;  // absent when the store does not report it
  bool operator==(const Cookie&) const = default;
};

class Window;
class App;

// What a web view does with an address it is about to load.
struct NavigationAnswer {
  enum class Kind {
    load,    // load it in place
    refuse,  // never request it
    // A frame loads it as in a browser; the view's own page never shows it,
    // and `hand_off` runs instead.
    external,
  };
  Kind kind = Kind::refuse;
  std::function<void()> hand_off;
};
using NavigationHandler = std::function<NavigationAnswer(const std::string& url)>;
// Called for a request to open a new window; the shell never opens one.
using NewWindowHandler = std::function<void(const std::string& url)>;

struct WebViewSpec {
  std::string label;
  std::string url;
  std::string init_script;  // runs at document start in the main frame only
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  // When not empty, the view's own page shows documents of these origins only:
  // its main frame's request for any other document is stopped before it is
  // sent, and handed off when `on_navigation` calls the address external.
  // Frames are not held to them.
  std::vector<std::string> document_origins;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual std::string label() const = 0;
  virtual Result<std::string> url() const = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual Status close() = 0;
  virtual Status reload() = 0;
  virtual Status navigate(const std::string& url) = 0;
  virtual Status set_bounds(LogicalPosition position, LogicalSize size) = 0;
  virtual Result<std::vector<Cookie>> cookies_for_url(const std::string& url) = 0;
  virtual Status delete_cookie(const Cookie& cookie) = 0;
  virtual std::shared_ptr<Window> window() = 0;
};

// What the shell tells the program about its run: the application is up, its
// window asked to close (the program finishes its work first), it has ended.
enum class ShellEvent { ready, exit_requested, exit };

enum class WindowEventKind { resized, scale_factor_changed, focused, moved, close_requested, destroyed, other };

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual Result<std::vector<std::shared_ptr<WebView>>> webviews() = 0;
  virtual Result<std::shared_ptr<WebView>> add_child(WebViewSpec spec, LogicalPosition position, LogicalSize size) = 0;
};

// Held by a shared_ptr; web-view handlers keep only a weak reference to it.
class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;
  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;
  virtual std::shared_ptr<WebView> get_webview(const std::string& label) = 0;
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  virtual Result<std::filesystem::path> resource_dir() = 0;
  virtual Status open_in_browser(const std::string& url) = 0;
  virtual void restart() = 0;

  // Shared state: one value per type for the life of the application.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    put_state(std::type_index(typeid(T)), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() {
    return std::static_pointer_cast<T>(get_state(std::type_index(typeid(T))));
  }
  // The value of type T, made (default-constructed) by whoever asks first;
  // two threads asking at once never each make one.
  template <class T>
  std::shared_ptr<T> state_made() {
    static std::mutex making;
    std::lock_guard lock(making);
    auto value = state<T>();
    if (!value) {
      value = std::make_shared<T>();
      manage(value);
    }
    return value;
  }

 protected:
  virtual void put_state(std::type_index type, std::shared_ptr<void> value) = 0;
  virtual std::shared_ptr<void> get_state(std::type_index type) = 0;
};

// What a shell opens and whom it lets in. The program builds these plain
// values from its configuration; the shell knows nothing else of it.

// A window opened at start, with one web view on `url` filling it.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // a path of the local app
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  bool resizable = true;
};

// A page's call as the access check sees it.
struct AccessRequest {
  std::string_view command;
  std::string_view webview_label;
  std::string_view window_label;
  std::string_view url;
};
// Fails with the refusal text when the caller may not call the command.
using AccessCheck = std::function<Status(const AccessRequest&)>;

// What the local app protocol answers for a request.
struct AssetResponse {
  int status = 200;
  std::string reason;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};
// `path` as the request carries it (percent-encoded).
using LocalAssetSource = std::function<AssetResponse(std::string_view path)>;

struct ShellContent {
  std::vector<WindowSpec> windows;
  AccessCheck check_access;      // without one, every call is refused
  LocalAssetSource local_asset;  // without one, the local app serves nothing
};

}  // namespace quorvel
