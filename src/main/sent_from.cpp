/*
 * Wraps a web view so that its URL is fixed at the moment of wrapping, while every other call
 * passes through to the live view. as_sent_from returns the wrapper, or passes a null pointer back
 * unchanged.
 */
#include "main/sent_from.h"

#include <utility>

namespace quorvel {
namespace {

class SentFrom final : public WebView {
 public:
  // view_ is declared before url_, so it is initialised first and url_ can read through it;
  // swapping the two fields would read through an empty pointer.
  explicit SentFrom(std::shared_ptr<WebView> view) : view_(std::move(view)), url_(view_->url()) {}

  std::string label() const override { return view_->label(); }
  Result<std::string> url() const override { return url_; }
  Status show() override { return view_->show(); }
  Status set_focus() override { return view_->set_focus(); }
  Status close() override { return view_->close(); }
  Status reload() override { return view_->reload(); }
  Status navigate(const std::string& url) override { return view_->navigate(url); }
  Status set_bounds(LogicalPosition position, LogicalSize size) override { return view_->set_bounds(position, size); }
  Result<std::vector<Cookie>> cookies_for_url(const std::string& url) override { return view_->cookies_for_url(url); }
  Status delete_cookie(const Cookie& cookie) override { return view_->delete_cookie(cookie); }
  std::shared_ptr<Window> window() override { return view_->window(); }

 private:
  std::shared_ptr<WebView> view_;
  Result<std::string> url_;
};

}  // namespace

std::shared_ptr<WebView> as_sent_from(std::shared_ptr<WebView> view) {
  if (!view) return view;
  return std::make_shared<SentFrom>(std::move(view));
}

}  // namespace quorvel
