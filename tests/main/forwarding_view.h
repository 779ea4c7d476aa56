/*
 * Holds a shared WebView and answers each virtual call by making the same call on it and returning
 * its result unchanged. A subclass overrides only the calls it wants to alter and reaches the
 * wrapped view through inner_ whenever it still wants the real behaviour.
 */
#pragma once

// A web view that passes every call on to another: a test overrides only
// the calls it changes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace quorvel::testing {

class ForwardingView : public WebView {
 public:
  // The wrapper shares ownership, so the wrapped view lives at least as long as the wrapper. inner
  // must be non-null, because every call dereferences it.
  explicit ForwardingView(std::shared_ptr<WebView> inner) : inner_(std::move(inner)) {}
  std::string label() const override { return inner_->label(); }
  Result<std::string> url() const override { return inner_->url(); }
  Status show() override { return inner_->show(); }
  Status set_focus() override { return inner_->set_focus(); }
  Status close() override { return inner_->close(); }
  Status reload() override { return inner_->reload(); }
  Status navigate(const std::string& url) override { return inner_->navigate(url); }
  Status set_bounds(LogicalPosition p, LogicalSize s) override { return inner_->set_bounds(p, s); }
  Result<std::vector<Cookie>> cookies_for_url(const std::string& url) override { return inner_->cookies_for_url(url); }
  Status delete_cookie(const Cookie& cookie) override { return inner_->delete_cookie(cookie); }
  std::shared_ptr<Window> window() override { return inner_->window(); }

 protected:
  // Protected so that an override can do its own work first and then forward to the wrapped view.
  std::shared_ptr<WebView> inner_;
};

}  // namespace quorvel::testing
