#pragma once

// The web view that sent a page message, as the commands see it: its current
// URL is the address of the document that sent the message, fixed when the
// message arrived. A view may already be loading another address while its
// old document keeps running and calling; only the sender's own address may
// decide what the call is allowed to do. Everything else is the view's.

#include <memory>
#include <string>

#include "platform/shell.h"

namespace quorvel::gtk {

class AppWebView;

class MessageSender : public WebView {
 public:
  MessageSender(std::shared_ptr<AppWebView> view, std::string document_url);

  std::string label() const override;
  // Fails as the view's own does once the view is closed.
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

 private:
  std::shared_ptr<AppWebView> view_;
  std::string document_url_;
};

}  // namespace quorvel::gtk
