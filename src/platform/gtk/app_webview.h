#pragma once

// A web view of the GTK shell: the native WebKitWebView with the page API,
// its init script and its spec's handlers. Internal to src/platform/gtk (and
// the window tests, which reach the native widgets).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gobject_handle.h"
#include "platform/gtk/hand_off_limit.h"
#include "platform/gtk/lost_page.h"
#include "platform/gtk/page_pieces.h"
#include "platform/shell.h"

namespace quorvel::gtk {

class ShellApp;
class AppWindow;

class AppWebView : public WebView, public std::enable_shared_from_this<AppWebView> {
 public:
  AppWebView(ShellApp& shell, std::weak_ptr<AppWindow> window, WebViewSpec spec);
  ~AppWebView() override;

  // Creates the native view with the page API, the init script and the
  // handlers of the spec; UI thread only.
  void create_native();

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

  WebKitWebView* native() const { return view_.get(); }
  // Made by the program to show its own pages (the launcher), not a service.
  bool opened_on_local_app() const;
  ShellApp& shell() { return shell_; }
  const WebViewSpec& spec() const { return spec_; }
  // The address of the document the view last committed, none before the
  // first; UI thread only.
  const std::optional<std::string>& document_url() const { return document_url_; }
  void document_committed(std::string url);
  // Whether a page message naming `origin` comes from the document the view
  // shows: a document the view has left may still be running in its old web
  // process, and its messages can arrive after the new document has committed.
  // A document of an opaque origin is never anyone's sender. UI thread only.
  bool shows_document_of(const std::string& origin) const;
  // The pieces of long messages the view's document has under way; dropped
  // when the document goes. UI thread only.
  PagePieces& pieces() { return pieces_; }
  // Counts the documents the view has shown: an answer kept for a document
  // the view has left would never be fetched. UI thread only.
  std::uint64_t document_number() const { return document_number_; }
  // The addresses the main frame's latest load has gone through, from its
  // start over each redirect; UI thread only.
  const std::vector<std::string>& main_frame_chain() const { return main_frame_chain_; }
  void main_frame_load_started(std::string url) {
    main_frame_chain_.assign(1, std::move(url));
    outside_redirect_.reset();
  }
  void main_frame_redirected(std::string url) { main_frame_chain_.push_back(std::move(url)); }
  // The latest redirect of the main frame's own to an external address let
  // through since its load started. A load whose redirect crosses to another
  // site goes on in a new web process, and when the document rules stop it
  // there, its failure names the address before the redirect, and no redirect
  // event has come; this is where it was going.
  const std::optional<std::string>& outside_redirect() const { return outside_redirect_; }
  void redirect_let_through(std::string url) { outside_redirect_ = std::move(url); }
  void forget_outside_redirect() { outside_redirect_.reset(); }
  // Remembers whether the user started the navigation to `url` the view has
  // just decided; UI thread only.
  void navigation_decided(std::string url, bool by_user, bool redirect) {
    starts_.decided(std::move(url), by_user, redirect);
  }
  // The user pressed a key or a button on the view; UI thread only.
  void user_acted() { hand_offs_.user_acted(); }
  // The view is about to load `url` for a new window the user asked for.
  void user_load_coming(std::string url) { starts_.user_load_coming(std::move(url)); }
  // Whether the view may hand `url` to the system browser now: always when the
  // user started it or the view shows the program's own page, at most once in
  // a while when a service page did on its own.
  // Says on standard error what it drops. UI thread only.
  bool may_hand_off(const std::string& url, bool by_user);
  bool may_hand_off(const std::string& url) { return may_hand_off(url, starts_.by_user(url)); }
  // Its web process ended unasked: the page loads again, or, when the page
  // lost its process a moment ago as well, a message offers to. The launcher
  // shows its own page again, told which views still lie over it; a service
  // view the address it showed last. The views laid over the launcher are
  // left as they are. UI thread only.
  void web_process_lost();
  // How close together two losses have to come for the second to show the
  // message; the tests choose it, the program keeps ProcessLosses::kTooSoon.
  void set_process_loss_window(ProcessLosses::Clock::duration window) { loss_window_ = window; }

 private:
  friend class AppWindow;
  Status require_open() const;
  // Drops what the document that was showing left under way.
  void forget_document();
  // The labels of the other views of the view's window, which lie over the launcher's.
  std::vector<std::string> views_laid_over() const;
  // Hands the native objects to the UI loop, which drops them after the
  // current signal: GTK objects die on the UI thread, never inside their own
  // signal, whichever thread held the view last.
  void release_native();

  ShellApp& shell_;
  std::weak_ptr<AppWindow> window_;
  WebViewSpec spec_;
  std::string label_;
  GObjectHandle<WebKitUserContentManager> content_;
  GObjectHandle<WebKitWebView> view_;
  std::vector<SignalHandle> signals_;
  bool closed_ = false;
  std::optional<std::string> document_url_;
  std::optional<std::string> document_origin_;  // none for an opaque origin
  std::vector<std::string> main_frame_chain_;
  std::optional<std::string> outside_redirect_;
  NavigationStarts starts_;
  HandOffLimit hand_offs_;
  ProcessLosses process_losses_;
  ProcessLosses::Clock::duration loss_window_ = ProcessLosses::kTooSoon;
  PagePieces pieces_;
  std::uint64_t document_number_ = 0;
};

}  // namespace quorvel::gtk
