#pragma once

// An in-memory web-view shell for unit tests. It records every call as a line
// such as "studio.show" or "launcher.add_child studio" and can be told to make
// any call fail with a given text.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace quorvel::testing {

class FakeApp;

class FakeWebView : public WebView, public std::enable_shared_from_this<FakeWebView> {
 public:
  FakeWebView(FakeApp& app, std::string label, std::string url, std::string window_label);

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

  // What tests look at.
  void set_url(std::string url);
  LogicalPosition position() const;
  LogicalSize size() const;
  bool closed() const;
  WebViewSpec spec;  // as given at creation (label, url, script, handlers)

 private:
  friend class FakeApp;
  friend class FakeWindow;
  FakeApp& app_;
  std::string label_;
  std::string url_;
  std::string window_label_;
  LogicalPosition position_{};
  LogicalSize size_{};
  bool closed_ = false;
};

class FakeWindow : public Window, public std::enable_shared_from_this<FakeWindow> {
 public:
  FakeWindow(FakeApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  std::string label() const override { return label_; }
  Result<double> scale_factor() const override;
  Result<PhysicalSize> inner_size() const override;
  Status unminimize() override;
  Status show() override;
  Status set_focus() override;
  Result<std::vector<std::shared_ptr<WebView>>> webviews() override;
  Result<std::shared_ptr<WebView>> add_child(WebViewSpec spec, LogicalPosition position, LogicalSize size) override;

  void set_scale_factor(double scale);
  void set_inner_size(PhysicalSize size);

 private:
  FakeApp& app_;
  std::string label_;
  double scale_ = 1.0;
  PhysicalSize inner_{1280, 860};
};

class FakeApp : public App {
 public:
  FakeApp();
  static std::shared_ptr<FakeApp> create() { return std::make_shared<FakeApp>(); }

  std::shared_ptr<Window> get_window(const std::string& label) override;
  std::shared_ptr<WebView> get_webview(const std::string& label) override;
  Result<std::filesystem::path> app_data_dir() override;
  Result<std::filesystem::path> resource_dir() override;
  Status open_in_browser(const std::string& url) override;
  void restart() override;

  // Set-up for tests.
  std::shared_ptr<FakeWindow> add_window(const std::string& label);
  // Adds a web view directly (as the shell's own launcher view, or a view in a given state).
  std::shared_ptr<FakeWebView> add_webview(const std::string& window_label, const std::string& label,
                                           const std::string& url);
  void set_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }
  void set_resource_dir(std::filesystem::path dir) { resource_dir_ = std::move(dir); }

  // Makes every later call named `call` (for example "studio.show",
  // "launcher.inner_size", "app.app_data_dir") fail with `message`.
  void fail_call(const std::string& call, const std::string& message);
  void clear_failures();

  // Every call in order, as "<label>.<operation>[ <detail>]".
  std::vector<std::string> calls() const;
  void clear_calls();

  // The cookie store shared by every web view, in store order.
  std::vector<Cookie> cookies() const;
  void set_cookies(std::vector<Cookie> cookies);
  std::vector<std::string> browser_opened() const;
  int restarts() const;

  // Used by the fakes.
  Status record(const std::string& call, const std::string& detail = "");
  std::mutex& mutex() const { return mutex_; }

 protected:
  void put_state(std::type_index type, std::shared_ptr<void> value) override;
  std::shared_ptr<void> get_state(std::type_index type) override;

 private:
  friend class FakeWebView;
  friend class FakeWindow;
  mutable std::recursive_mutex state_mutex_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::vector<std::shared_ptr<FakeWebView>> webviews_;  // creation order
  std::vector<Cookie> cookies_;
  std::vector<std::string> browser_opened_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::filesystem::path data_dir_;
  std::filesystem::path resource_dir_;
  int restarts_ = 0;
};

}  // namespace quorvel::testing
