/*
 * Wraps a web view so that url() reports the document address captured when the wrapper was made,
 * while every other call is passed to the wrapped view as it is now.
 */
#include "platform/sent_from.h"

#include <utility>

namespace quorvel {

SentFrom::SentFrom(std::shared_ptr<WebView> view, Result<std::string> document_url)
    : view_(std::move(view)), document_url_(std::move(document_url)) {}

std::string SentFrom::label() const { return view_->label(); }
// Returns the captured result and never asks the view, even after it has navigated elsewhere.
Result<std::string> SentFrom::url() const { return document_url_; }
Status SentFrom::show() { return view_->show(); }
Status SentFrom::set_focus() { return view_->set_focus(); }
Status SentFrom::close() { return view_->close(); }
Status SentFrom::reload() { return view_->reload(); }
Status SentFrom::navigate(const std::string& url) { return view_->navigate(url); }
Status SentFrom::set_bounds(LogicalPosition position, LogicalSize size) { return view_->set_bounds(position, size); }
Result<std::vector<Cookie>> SentFrom::cookies_for_url(const std::string& url) { return view_->cookies_for_url(url); }
Status SentFrom::delete_cookie(const Cookie& cookie) { return view_->delete_cookie(cookie); }
std::shared_ptr<Window> SentFrom::window() { return view_->window(); }

std::shared_ptr<WebView> as_sent_from(std::shared_ptr<WebView> view) {
  // A null view is returned as is, and an existing wrapper is not wrapped again, so the first
  // captured address survives repeated calls.
  if (!view || dynamic_cast<SentFrom*>(view.get())) return view;
  // A failed lookup is captured too, and the wrapper then reports that same failure every time.
  auto url = view->url();
  return std::make_shared<SentFrom>(std::move(view), std::move(url));
}

}  // namespace quorvel
