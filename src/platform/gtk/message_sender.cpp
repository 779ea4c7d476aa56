/*
 * Wraps an AppWebView so that a command sees the sending document's address as the view's URL.
 * Every other call goes straight on to the view.
 */
#include "platform/gtk/message_sender.h"

#include <utility>

#include "platform/gtk/app_webview.h"

namespace quorvel::gtk {

// The address is fixed here for as long as the sender lives, however far the view moves on.
MessageSender::MessageSender(std::shared_ptr<AppWebView> view, std::string document_url)
    : view_(std::move(view)), document_url_(std::move(document_url)) {}

std::string MessageSender::label() const { return view_->label(); }

Result<std::string> MessageSender::url() const {
  // The view is still asked first, so a closed view fails with its own error. Only a successful
  // answer is replaced by the document's address.
  if (auto current = view_->url(); !current) return current;
  return document_url_;
}

Status MessageSender::show() { return view_->show(); }
Status MessageSender::set_focus() { return view_->set_focus(); }
Status MessageSender::close() { return view_->close(); }
Status MessageSender::reload() { return view_->reload(); }
Status MessageSender::navigate(const std::string& url) { return view_->navigate(url); }
Status MessageSender::set_bounds(LogicalPosition position, LogicalSize size) {
  return view_->set_bounds(position, size);
}
Result<std::vector<Cookie>> MessageSender::cookies_for_url(const std::string& url) {
  return view_->cookies_for_url(url);
}
Status MessageSender::delete_cookie(const Cookie& cookie) { return view_->delete_cookie(cookie); }
std::shared_ptr<Window> MessageSender::window() { return view_->window(); }

}  // namespace quorvel::gtk
