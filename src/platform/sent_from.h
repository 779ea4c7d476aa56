#pragma once

// The web view that sent a page call, as the commands see it: its address is
// the one of the document that sent the call, fixed when the call arrived. By
// the time a call is judged its view may be loading or showing another page
// while the old document's calls are still under way; only the sender's own
// address may decide what such a call is allowed to do. Everything else is
// asked of the view itself when asked.

#include <memory>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace quorvel {

class SentFrom final : public WebView {
 public:
  SentFrom(std::shared_ptr<WebView> view, Result<std::string> document_url);

  std::string label() const override;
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
  std::shared_ptr<WebView> view_;
  Result<std::string> document_url_;
};

// `view` with the address it has now; a sender already fixed stays as it is.
std::shared_ptr<WebView> as_sent_from(std::shared_ptr<WebView> view);

}  // namespace quorvel
