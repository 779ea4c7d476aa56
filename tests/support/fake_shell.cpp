#include "support/fake_shell.h"

#include <algorithm>

namespace quorvel::testing {

namespace {
// Renders a size as width x height, for example "800x600".
std::string format_size(LogicalSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }
}  // namespace

FakeWebView::FakeWebView(FakeApp& app, std::string label, std::string url, std::string window_label)
    : app_(app), label_(std::move(label)), url_(std::move(url)), window_label_(std::move(window_label)) {}

Result<std::string> FakeWebView::url() const {
  if (auto s = app_.record(label_ + ".url"); !s) return fail(s.error());
  std::lock_guard hold(app_.mutex());
  return url_;
}

Status FakeWebView::show() { return app_.record(label_ + ".show"); }
Status FakeWebView::set_focus() { return app_.record(label_ + ".set_focus"); }
Status FakeWebView::reload() { return app_.record(label_ + ".reload"); }

// The call is logged even when the view is already closed, and a second close fails.
Status FakeWebView::close() {
  if (auto s = app_.record(label_ + ".close"); !s) return s;
  std::lock_guard hold(app_.mutex());
  // As the real shell: a view closes once.
  if (closed_) return quorvel::fail("webview `" + label_ + "` is closed");
  closed_ = true;
  auto& views = app_.webviews_;
  // Compares by pointer, so other views with the same label stay. The closed view lives on while
  // callers hold it, but get_webview and webviews() no longer find it.
  views.erase(std::remove_if(views.begin(), views.end(), [this](auto& v) { return v.get() == this; }), views.end());
  return {};
}

Status FakeWebView::navigate(const std::string& url) {
  if (auto s = app_.record(label_ + ".navigate", url); !s) return s;
  std::lock_guard hold(app_.mutex());
  url_ = url;
  return {};
}

Status FakeWebView::set_bounds(LogicalPosition position, LogicalSize size) {
  // The detail reads "x,y WxH", for example "10,20 800x600".
  if (auto s = app_.record(label_ + ".set_bounds",
                           std::to_string(position.x) + "," + std::to_string(position.y) + " " + format_size(size));
      !s) {
    return s;
  }
  std::lock_guard hold(app_.mutex());
  position_ = position;
  size_ = size;
  return {};
}

Result<std::vector<Cookie>> FakeWebView::cookies_for_url(const std::string& url) {
  if (auto s = app_.record(label_ + ".cookies_for_url", url); !s) return fail(s.error());
  std::lock_guard hold(app_.mutex());
  // Returns a copy of the store shared by every view. The url is only logged and does not filter.
  return app_.cookies_;
}

Status FakeWebView::delete_cookie(const Cookie& cookie) {
  if (auto s = app_.record(label_ + ".delete_cookie", cookie.name); !s) return s;
  std::lock_guard hold(app_.mutex());
  auto& store = app_.cookies_;
  // Removes only the first cookie equal to the given one. A cookie not in the store is not an
  // error.
  auto it = std::find(store.begin(), store.end(), cookie);
  if (it != store.end()) store.erase(it);
  return {};
}

// Looks the window up by label on each call and gives nullptr if no such window was added.
std::shared_ptr<Window> FakeWebView::window() { return app_.get_window(window_label_); }

void FakeWebView::set_url(std::string url) {
  std::lock_guard hold(app_.mutex());
  url_ = std::move(url);
}
LogicalPosition FakeWebView::position() const {
  std::lock_guard hold(app_.mutex());
  return position_;
}
LogicalSize FakeWebView::size() const {
  std::lock_guard hold(app_.mutex());
  return size_;
}
bool FakeWebView::closed() const {
  std::lock_guard hold(app_.mutex());
  return closed_;
}

Result<double> FakeWindow::scale_factor() const {
  if (auto s = app_.record(label_ + ".scale_factor"); !s) return fail(s.error());
  std::lock_guard hold(app_.mutex());
  return scale_;
}
Result<PhysicalSize> FakeWindow::inner_size() const {
  if (auto s = app_.record(label_ + ".inner_size"); !s) return fail(s.error());
  std::lock_guard hold(app_.mutex());
  return inner_;
}
Status FakeWindow::unminimize() { return app_.record(label_ + ".unminimize"); }
Status FakeWindow::show() { return app_.record(label_ + ".show"); }
Status FakeWindow::set_focus() { return app_.record(label_ + ".set_focus"); }

Result<std::vector<std::shared_ptr<WebView>>> FakeWindow::webviews() {
  if (auto s = app_.record(label_ + ".webviews"); !s) return fail(s.error());
  std::lock_guard hold(app_.mutex());
  std::vector<std::shared_ptr<WebView>> out;
  for (auto& v : app_.webviews_) {
    if (v->window_label_ == label_) out.push_back(v);
  }
  return out;
}

Result<std::shared_ptr<WebView>> FakeWindow::add_child(WebViewSpec spec, LogicalPosition position, LogicalSize size) {
  if (auto s = app_.record(label_ + ".add_child", spec.label + " " + spec.url + " " + std::to_string(position.x) + "," +
                                                      std::to_string(position.y) + " " + format_size(size));
      !s) {
    return fail(s.error());
  }
  // The view is built before the lock is taken. On a duplicate label it is discarded, but the call
  // stays logged.
  auto view = std::make_shared<FakeWebView>(app_, spec.label, spec.url, label_);
  const std::string label = spec.label;
  view->spec = std::move(spec);
  view->position_ = position;
  view->size_ = size;
  std::lock_guard hold(app_.mutex());
  // As the real shell: one view per label.
  if (std::ranges::any_of(app_.webviews_, [&](const auto& held) { return held->label() == label; }))
    return quorvel::fail("a webview with label `" + label + "` already exists");
  app_.webviews_.push_back(view);
  return std::shared_ptr<WebView>(view);
}

void FakeWindow::set_scale_factor(double scale) {
  std::lock_guard hold(app_.mutex());
  scale_ = scale;
}
void FakeWindow::set_inner_size(PhysicalSize size) {
  std::lock_guard hold(app_.mutex());
  inner_ = size;
}

FakeApp::FakeApp() = default;

// Unknown labels give nullptr.
std::shared_ptr<Window> FakeApp::get_window(const std::string& label) {
  std::lock_guard hold(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// The first view in creation order with that label wins.
std::shared_ptr<WebView> FakeApp::get_webview(const std::string& label) {
  std::lock_guard hold(mutex_);
  for (auto& v : webviews_) {
    if (v->label_ == label) return v;
  }
  return nullptr;
}

Result<std::filesystem::path> FakeApp::app_data_dir() {
  if (auto s = record("app.app_data_dir"); !s) return fail(s.error());
  // An empty path is returned if set_data_dir was never called.
  return data_dir_;
}

Result<std::filesystem::path> FakeApp::resource_dir() {
  if (auto s = record("app.resource_dir"); !s) return fail(s.error());
  return resource_dir_;
}

Status FakeApp::open_in_browser(const std::string& url) {
  if (auto s = record("app.open_in_browser", url); !s) return s;
  std::lock_guard hold(mutex_);
  browser_opened_.push_back(url);
  return {};
}

void FakeApp::restart() {
  (void)record("app.restart");
  std::lock_guard hold(mutex_);
  ++restarts_;
}

std::shared_ptr<FakeWindow> FakeApp::add_window(const std::string& label) {
  auto window = std::make_shared<FakeWindow>(*this, label);
  std::lock_guard hold(mutex_);
  // Adding a window with an existing label replaces the earlier one.
  windows_[label] = window;
  return window;
}

// Skips record and the duplicate-label check, so a test can place any view directly. Its spec
// receives only the label and url.
std::shared_ptr<FakeWebView> FakeApp::add_webview(const std::string& window_label, const std::string& label,
                                                  const std::string& url) {
  auto view = std::make_shared<FakeWebView>(*this, label, url, window_label);
  view->spec.label = label;
  view->spec.url = url;
  std::lock_guard hold(mutex_);
  webviews_.push_back(view);
  return view;
}

void FakeApp::fail_call(const std::string& call, const std::string& message) {
  std::lock_guard hold(mutex_);
  // Failures are keyed by call name without detail, and a later message for the same call replaces
  // the earlier one.
  failures_[call] = message;
}

void FakeApp::clear_failures() {
  std::lock_guard hold(mutex_);
  failures_.clear();
}

std::vector<std::string> FakeApp::calls() const {
  std::lock_guard hold(mutex_);
  return calls_;
}

void FakeApp::clear_calls() {
  std::lock_guard hold(mutex_);
  calls_.clear();
}

std::vector<Cookie> FakeApp::cookies() const {
  std::lock_guard hold(mutex_);
  return cookies_;
}

void FakeApp::set_cookies(std::vector<Cookie> cookies) {
  std::lock_guard hold(mutex_);
  cookies_ = std::move(cookies);
}

std::vector<std::string> FakeApp::browser_opened() const {
  std::lock_guard hold(mutex_);
  return browser_opened_;
}

int FakeApp::restarts() const {
  std::lock_guard hold(mutex_);
  return restarts_;
}

Status FakeApp::record(const std::string& call, const std::string& detail) {
  std::lock_guard hold(mutex_);
  // The call is logged before the failure lookup, so failing calls appear in calls() too. The
  // lookup uses the name only, so a failure hits every detail.
  calls_.push_back(detail.empty() ? call : call + " " + detail);
  auto it = failures_.find(call);
  if (it != failures_.end()) return quorvel::fail(it->second);
  return {};
}

void FakeApp::put_state(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard hold(state_mutex_);
  // Holds one value per type, and putting again replaces it.
  states_[type] = std::move(value);
}

std::shared_ptr<void> FakeApp::get_state(std::type_index type) {
  std::lock_guard hold(state_mutex_);
  auto it = states_.find(type);
  // A type never put gives nullptr.
  return it == states_.end() ? nullptr : it->second;
}

}  // namespace quorvel::testing
