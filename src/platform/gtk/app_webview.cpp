#include "platform/gtk/app_webview.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/gtk/app_window.h"
#include "platform/gtk/document_filter.h"
#include "platform/gtk/shell_app.h"
#include "platform/gtk/page_api.h"
#include "platform/gtk/ui_thread.h"
#include "platform/arg_decoding.h"
#include "platform/url.h"

namespace quorvel::gtk {
namespace {

struct ViewRef {
  std::weak_ptr<AppWebView> view;
};

// The page's pending call: answered once, on the UI thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::weak_ptr<AppWebView> view,
               std::uint64_t document)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectHandle<JSCContext>::retain(context)),
        view_(std::move(view)),
        document_(document) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // A long answer is kept by the view and fetched by the page in pieces.
  void send(CommandAnswer answer) {
    if (!answer) return send_error(answer.error());
    if (answer->text.size() > kAnswerPieceBytes) {
      auto view = view_.lock();
      if (!view || view->document_number() != document_) {
        return send_error("Refused to answer a document the view has left");
      }
      if (auto held = view->pieces().hold_answer(std::move(answer->text))) {
        auto object = GObjectHandle<JSCValue>::adopt(jsc_value_new_object(context_.get(), nullptr, nullptr));
        auto id = GObjectHandle<JSCValue>::adopt(jsc_value_new_string(context_.get(), held->answer.c_str()));
        auto pieces = GObjectHandle<JSCValue>::adopt(jsc_value_new_number(context_.get(), double(held->pieces)));
        jsc_value_object_set_property(object.get(), "answer", id.get());
        jsc_value_object_set_property(object.get(), "pieces", pieces.get());
        webkit_script_message_reply_return_value(reply_, object.get());
        return;
      }
    }
    send_text(answer->text);
  }
  void send_text(const std::string& text) {
    auto value = GObjectHandle<JSCValue>::adopt(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }
  void send_error(const std::string& text) { webkit_script_message_reply_return_error_message(reply_, text.c_str()); }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectHandle<JSCContext> context_;
  std::weak_ptr<AppWebView> view_;
  std::uint64_t document_;
};

Reply reply_on_ui(std::shared_ptr<PendingReply> pending) {
  return Reply([pending = std::move(pending)](CommandAnswer answer) mutable {
    if (on_ui_thread()) {
      pending->send(std::move(answer));
      return;
    }
    // WebKit's reply may only be released on the UI thread. The job owns it
    // there; a job the loop refused (the application is ending) leaves it
    // unreleased rather than have this thread release it.
    auto* held = new std::shared_ptr<PendingReply>(std::move(pending));
    detail::queue_on_ui([held, answer = std::move(answer)]() mutable {
      std::unique_ptr<std::shared_ptr<PendingReply>> owned(held);
      (*owned)->send(std::move(answer));
    });
  });
}

// A text member of a posted object, not copied yet.
GObjectHandle<JSCValue> text_member(JSCValue* object, const char* name) {
  auto member = GObjectHandle<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!member || !jsc_value_is_string(member.get())) return {};
  return member;
}

std::string copy_text(JSCValue* text) {
  char* copied = jsc_value_to_string(text);
  std::string copy = copied ? copied : "";
  g_free(copied);
  return copy;
}

// A posted text's length in UTF-16 units, asked of the engine that holds it:
// the text itself is not copied.
std::size_t text_units(JSCValue* text) {
  auto length = GObjectHandle<JSCValue>::adopt(jsc_value_object_get_property(text, "length"));
  if (!length || !jsc_value_is_number(length.get())) return SIZE_MAX;
  const double units = jsc_value_to_double(length.get());
  return units >= 0 && units < double(SIZE_MAX) ? std::size_t(units) : SIZE_MAX;
}

// The page API's message, its head read; its arguments stay in the posted
// value until the call they belong to is admitted. Any frame can post to the
// handler, so a head is measured before anything of it is copied.
Result<PageMessage> read_posted_head(JSCValue* value, std::string_view key) {
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return fail(std::string(kMalformedPageMessage));
  auto head = text_member(value, "head");
  if (!head) return fail(std::string(kMessageWithoutKey));
  if (text_units(head.get()) > kMaxHeadUnits) return fail(std::string(kOverLongHead));
  return read_page_message(copy_text(head.get()), key);
}

Status copy_args(JSCValue* value, PageMessage& message) {
  auto args = text_member(value, "args");
  if (!args) return fail(std::string(kMalformedPageMessage));
  message.args = copy_text(args.get());
  return {};
}

// Messages of a document the view has left are judged by nobody's address:
// they are refused as the access table refuses a caller it does not grant.
std::string not_allowed(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

// A call is judged by the document that sends it and the access table when
// its first message comes, and a later piece by the call it continues, before
// any of its text is copied or kept: a page may not make the window gather
// what it is not allowed to send. A refused call's later pieces name no call
// the view holds, and are dropped as such.
Status admit(AppWebView& view, const std::string& sender, const PageMessage& message) {
  if (!view.shows_document_of(message.origin)) return fail(not_allowed(message.command));
  if (!message.piece || message.piece->call.empty()) {
    if (auto granted = view.shell().admits(view, sender, message.command); !granted) return granted;
  }
  if (message.piece) return view.pieces().admits(message.command, message.origin, *message.piece);
  return {};
}

// A piece of a long call or of a long answer. Answers whether the message was
// one; a call whose last piece came is left in `message` whole.
bool take_piece(AppWebView& view, PageMessage& message, PendingReply& pending) {
  if (!message.piece && !message.fetch) return false;
  if (message.fetch) {
    auto piece = view.pieces().answer_piece(message.fetch->answer, message.fetch->index);
    piece ? pending.send_text(*piece) : pending.send_error(piece.error());
    return true;
  }
  auto added = view.pieces().add(message.command, message.origin, *message.piece, std::move(message.args));
  if (!added) {
    pending.send_error(added.error());
    return true;
  }
  if (!added->whole) {
    pending.send_text(added->call);
    return true;
  }
  message.args = std::move(*added->whole);
  message.piece.reset();
  return false;
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, ViewRef* ref) {
  try {
    auto view = ref->view.lock();
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), ref->view,
                                                  view ? view->document_number() : 0);
    if (!view) {
      pending->send_error("web view closed");
      return TRUE;
    }
    const auto& sender = view->document_url();
    if (!sender) {
      pending->send_error("Refused a page message from a page that is not loaded");
      return TRUE;
    }
    auto message = read_posted_head(value, view->shell().page_key());
    if (!message) {
      pending->send_error(message.error());
      return TRUE;
    }
    if (auto admitted = admit(*view, *sender, *message); !admitted) {
      pending->send_error(admitted.error());
      return TRUE;
    }
    if (auto copied = copy_args(value, *message); !copied) {
      pending->send_error(copied.error());
      return TRUE;
    }
    if (take_piece(*view, *message, *pending)) return TRUE;
    // A command that reads its own arguments gets their text as it came;
    // the others get them read here.
    Json args;
    std::optional<std::string> unread;
    if (view->shell().reads_own_args(message->command)) {
      unread = std::move(message->args);
    } else {
      auto read = read_page_args(std::move(message->args), message->command);
      if (!read) {
        pending->send_error(read.error());
        return TRUE;
      }
      args = std::move(*read);
    }
    view->shell().handle_command(view, *sender, std::move(message->command), std::move(args), std::move(unread),
                                 reply_on_ui(std::move(pending)));
  } catch (const std::exception& error) {
    webkit_script_message_reply_return_error_message(reply, error.what());
  } catch (...) {
    webkit_script_message_reply_return_error_message(reply, "command failed");
  }
  return TRUE;
}

// The view's address changes as soon as a load starts, long before the
// document that was showing stops running; the sender's address is the one
// its document was committed with.
void on_load_changed(WebKitWebView* native, WebKitLoadEvent event, ViewRef* ref) {
  auto view = ref->view.lock();
  if (!view) return;
  const char* uri = webkit_web_view_get_uri(native);
  switch (event) {
    case WEBKIT_LOAD_REDIRECTED: view->main_frame_redirected(uri ? uri : ""); break;
    case WEBKIT_LOAD_COMMITTED: view->document_committed(uri ? uri : ""); break;
    default: break;
  }
}

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// A page-initiated load leaves the view's address alone until it redirects or
// commits; the address it started from is its main resource's.
void on_resource_load_started(WebKitWebView* native, WebKitWebResource* resource, WebKitURIRequest* request,
                              ViewRef* ref) {
  if (resource != webkit_web_view_get_main_resource(native)) return;
  if (auto view = ref->view.lock()) view->main_frame_load_started(request_uri(request));
}

struct HandOff {
  std::string url;
  std::function<void()> action;
};

// The view's own page is about to show `last`, reached over its load's chain
// of redirects. When an address on the way was external, the load is not the
// page's to finish; answers the first such address's hand-off. (Refused
// addresses never got this far: the navigation stage stopped them.)
std::optional<HandOff> main_frame_hand_off(const AppWebView& view, const std::string& last) {
  std::vector<std::string> chain = view.main_frame_chain();
  if (chain.empty() || chain.back() != last) chain.push_back(last);
  for (const auto& url : chain) {
    auto answer = view.spec().on_navigation(url);
    if (answer.kind == NavigationAnswer::Kind::external) return HandOff{url, std::move(answer.hand_off)};
  }
  return std::nullopt;
}

void run(AppWebView& view, const HandOff& hand_off) {
  if (hand_off.action && view.may_hand_off(hand_off.url)) hand_off.action();
}

// A load whose response never comes (no network, a refused certificate) ends
// here instead of at the response stage. When it would have taken the view's
// own page elsewhere, the address goes to the system browser all the same, and
// the page that was showing stays, with no error page over it.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, const char* failing_uri, GError* error, ViewRef* ref) {
  try {
    if (event != WEBKIT_LOAD_STARTED || !error || !failing_uri) return FALSE;
    // Stopped by the view's document rules before its request went out: the
    // address stopped is the first of the load that lies outside the view's
    // origins. An external one goes to the system browser; either way the
    // page that was showing stays, with no error page over it.
    if (blocked_by_document_filter(error)) {
      auto view = ref->view.lock();
      if (!view || !view->spec().on_navigation) return FALSE;
      std::string stopped = failing_uri;
      auto answer = view->spec().on_navigation(stopped);
      // An address the rules let through cannot be the one they stopped: the
      // load was redirected on from it, and the failure names it rather than
      // where the redirect pointed.
      if (answer.kind == NavigationAnswer::Kind::load && view->outside_redirect()) {
        stopped = *view->outside_redirect();
        answer = view->spec().on_navigation(stopped);
      }
      view->forget_outside_redirect();
      if (answer.kind == NavigationAnswer::Kind::external) run(*view, {stopped, std::move(answer.hand_off)});
      return TRUE;
    }
    // Cancelled by a later load, or ended by a policy decision (this shell's included).
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        error->domain == WEBKIT_POLICY_ERROR) {
      return FALSE;
    }
    auto view = ref->view.lock();
    if (!view || !view->spec().on_navigation) return FALSE;
    auto hand_off = main_frame_hand_off(*view, failing_uri);
    if (!hand_off) return FALSE;
    run(*view, *hand_off);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// Whether a request is for a top-level document: the engine names a frame's
// document "iframe". The navigation stage says no more of whose it is.
bool requests_top_document(WebKitURIRequest* request) {
  auto* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination && std::string_view(destination) == "document";
}

// The navigation stage cannot tell a frame's navigation from the page's own,
// so an external address is let through there. When it is the page's own, the
// view's document rules stop its request before it is sent; a view without
// them judges it again once the response is in, where WebKit says whether it
// is the page's own document, which is cancelled and handed off instead.
gboolean decide_navigation(AppWebView& view, WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto* request = webkit_navigation_action_get_request(action);
  std::string url = request_uri(request);
  const auto answer = view.spec().on_navigation(url);
  if (answer.kind == NavigationAnswer::Kind::external && webkit_navigation_action_is_redirect(action) &&
      requests_top_document(request)) {
    view.redirect_let_through(url);
  }
  view.navigation_decided(std::move(url), webkit_navigation_action_is_user_gesture(action),
                          webkit_navigation_action_is_redirect(action));
  if (answer.kind != NavigationAnswer::Kind::refuse) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean decide_response(AppWebView& view, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  auto hand_off = main_frame_hand_off(view, request_uri(webkit_response_policy_decision_get_request(response)));
  if (!hand_off) return FALSE;
  webkit_policy_decision_ignore(decision);
  run(view, *hand_off);
  return TRUE;
}

// A link or a script asked for a new window: its address goes to the view's
// handler, which decides where (if anywhere) it loads.
void forward_new_window(AppWebView* view, WebKitNavigationAction* action) {
  const std::string url = request_uri(webkit_navigation_action_get_request(action));
  if (!view || !view->spec().on_new_window) return;
  // The handler sends to the system browser what the navigation rules call external.
  const bool external =
      view->spec().on_navigation && view->spec().on_navigation(url).kind == NavigationAnswer::Kind::external;
  const bool by_user = webkit_navigation_action_is_user_gesture(action);
  if (external && !view->may_hand_off(url, by_user)) return;
  if (!external && by_user) view->user_load_coming(url);
  view->spec().on_new_window(url);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, ViewRef* ref) {
  try {
    auto view = ref->view.lock();
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // The shell never opens a window of its own.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        forward_new_window(view.get(), webkit_navigation_policy_decision_get_navigation_action(navigation));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return view && view->spec().on_navigation ? decide_navigation(*view, decision) : FALSE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return view && view->spec().on_navigation ? decide_response(*view, decision) : FALSE;
      default: return FALSE;
    }
  } catch (...) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

// The address the page showed last: its document's, moved on by the page's own
// same-document changes (history.pushState, a fragment), which commit nothing
// and are kept only as the current history entry. A load still under way
// when the process ended has not become that entry. None before a document.
std::optional<std::string> shown_address(WebKitWebView* native, const std::optional<std::string>& document) {
  if (!document) return std::nullopt;
  auto* item = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(native));
  const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
  if (!uri || !*uri) return document;
  return std::string(uri);
}

// The launcher's own page, telling it which views lie over it ("#open=studio"):
// they are still open, and the page comes back as it was over them rather than
// starting over, which would close them.
std::string launcher_address_over(const std::string& url, const std::vector<std::string>& labels) {
  if (labels.empty()) return url;
  std::string address = url.substr(0, url.find('#')) + "#open=";
  for (std::size_t i = 0; i < labels.size(); ++i) address += (i ? "," : "") + labels[i];
  return address;
}

// The program never ends a web process itself; one ended through the API was
// meant to stay ended.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, ViewRef* ref) {
  try {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (auto view = ref->view.lock()) view->web_process_lost();
  } catch (...) {
  }
}

// A press on the view, seen before the page gets it.
gboolean on_input(GtkEventControllerLegacy*, GdkEvent* event, ViewRef* ref) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_TOUCH_BEGIN:
      if (auto view = ref->view.lock()) view->user_acted();
      break;
    default: break;
  }
  return GDK_EVENT_PROPAGATE;
}

// A window a script opens (window.open) comes here rather than through a
// new-window decision; it is refused the same way, after the same handler.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, ViewRef* ref) {
  try {
    forward_new_window(ref->view.lock().get(), action);
  } catch (...) {
  }
  return nullptr;
}

std::optional<CookieExpiry> expiry_of(GDateTime* expires) {
  if (!expires) return std::nullopt;
  const auto offset = static_cast<int32_t>(g_date_time_get_utc_offset(expires) / G_TIME_SPAN_SECOND);
  return CookieExpiry{g_date_time_to_unix(expires) + offset, offset};
}

Cookie cookie_of(SoupCookie* cookie) {
  Cookie mapped;
  mapped.name = soup_cookie_get_name(cookie);
  mapped.value = soup_cookie_get_value(cookie);
  mapped.domain = soup_cookie_get_domain(cookie) ? soup_cookie_get_domain(cookie) : "";
  mapped.path = soup_cookie_get_path(cookie) ? soup_cookie_get_path(cookie) : "";
  mapped.expires = expiry_of(soup_cookie_get_expires(cookie));
  mapped.secure = soup_cookie_get_secure(cookie) != FALSE;
  mapped.http_only = soup_cookie_get_http_only(cookie) != FALSE;
  return mapped;
}

template <class T>
struct CookieJob {
  std::function<void(Result<T>)> done;
};

}  // namespace

AppWebView::AppWebView(ShellApp& shell, std::weak_ptr<AppWindow> window, WebViewSpec spec)
    : shell_(shell), window_(std::move(window)), spec_(std::move(spec)), label_(spec_.label) {}

AppWebView::~AppWebView() { release_native(); }

void AppWebView::release_native() {
  if (!view_ && !content_ && signals_.empty()) return;
  struct Natives {
    std::vector<SignalHandle> signals;
    GObjectHandle<WebKitWebView> view;
    GObjectHandle<WebKitUserContentManager> content;
  };
  auto natives = std::make_shared<Natives>(Natives{std::move(signals_), std::move(view_), std::move(content_)});
  signals_.clear();
  // When the loop has ended they are dropped here, by the thread that ends it.
  detail::defer_on_ui([natives = std::move(natives)] {});
}

void AppWebView::create_native() {
  content_ = GObjectHandle<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto add_script = [this](const std::string& source) {
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);
  };
  add_script(page_api_script(shell_.page_key()));
  if (!spec_.init_script.empty()) add_script(spec_.init_script);
  if (!spec_.document_origins.empty()) {
    // Without its rules the view still hands its page's external addresses
    // off, only later: at their response.
    if (auto filter = shell_.document_filter(spec_.document_origins)) {
      webkit_user_content_manager_add_filter(content_.get(), *filter);
    } else {
      std::fprintf(stderr, "%s\n", filter.error().c_str());
    }
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kMessageHandlerName, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  signals_.push_back(connect_signal(content_.get(), signal.c_str(), on_page_message, new ViewRef{weak_from_this()}));

  auto* widget = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(), "network-session",
                              shell_.network_session(), "user-content-manager", content_.get(), nullptr);
  view_ = GObjectHandle<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(widget));
  auto* settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The launcher page is a flat document: compositing it through GL costs a
  // GL context and layer tiles in its web process, and software GL makes them
  // slow to set up, for nothing the page shows. The service views keep the
  // engine's default: hosted pages may rely on WebGL and accelerated layers.
  if (opened_on_local_app()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  signals_.push_back(connect_signal(view_.get(), "decide-policy", on_decide_policy, new ViewRef{weak_from_this()}));
  signals_.push_back(connect_signal(view_.get(), "create", on_create, new ViewRef{weak_from_this()}));
  auto* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  gtk_widget_add_controller(GTK_WIDGET(view_.get()), input);
  signals_.push_back(connect_signal(input, "event", on_input, new ViewRef{weak_from_this()}));
  signals_.push_back(connect_signal(view_.get(), "load-changed", on_load_changed, new ViewRef{weak_from_this()}));
  signals_.push_back(
      connect_signal(view_.get(), "resource-load-started", on_resource_load_started, new ViewRef{weak_from_this()}));
  signals_.push_back(connect_signal(view_.get(), "load-failed", on_load_failed, new ViewRef{weak_from_this()}));
  signals_.push_back(
      connect_signal(view_.get(), "web-process-terminated", on_web_process_terminated, new ViewRef{weak_from_this()}));
  webkit_web_view_load_uri(view_.get(), spec_.url.c_str());
}

void AppWebView::document_committed(std::string url) {
  forget_document();
  document_origin_.reset();
  if (auto* origin = webkit_security_origin_new_for_uri(url.c_str())) {
    // WebKit's own serialisation, the one the page reads as location.origin.
    if (char* text = webkit_security_origin_to_string(origin)) {
      if (std::string_view(text) != "null") document_origin_ = text;
      g_free(text);
    }
    webkit_security_origin_unref(origin);
  }
  document_url_ = std::move(url);
}

void AppWebView::web_process_lost() {
  if (closed_ || !view_) return;
  const std::string address = opened_on_local_app() ? launcher_address_over(spec_.url, views_laid_over())
                                                    : shown_address(view_.get(), document_url_).value_or(spec_.url);
  // The page is gone; nothing speaks for it until the next one commits.
  forget_document();
  document_url_.reset();
  document_origin_.reset();
  if (process_losses_.again(ProcessLosses::Clock::now(), loss_window_)) {
    // Without a base of its own the message is a document apart from the
    // address, so that its link loads the address anew even when it differs
    // from it only by a fragment.
    webkit_web_view_load_alternate_html(view_.get(), lost_page_html(address).c_str(), address.c_str(), nullptr);
  } else {
    webkit_web_view_load_uri(view_.get(), address.c_str());
  }
}

std::vector<std::string> AppWebView::views_laid_over() const {
  std::vector<std::string> labels;
  auto window = window_.lock();
  if (!window) return labels;
  for (const auto& view : window->views()) {
    if (view.get() != this) labels.push_back(view->label());
  }
  return labels;
}

bool AppWebView::may_hand_off(const std::string& url, bool by_user) {
  // The launcher shows the program's own page; what it hands off (a link
  // dropped on it included) is the user's doing.
  if (opened_on_local_app() || hand_offs_.admit(by_user, HandOffLimit::Clock::now())) return true;
  std::fprintf(stderr, "Dropped an external link the page opened on its own too soon after another: %s\n",
               url.c_str());
  return false;
}

void AppWebView::forget_document() {
  pieces_.clear();
  ++document_number_;
}

bool AppWebView::shows_document_of(const std::string& origin) const {
  return document_origin_ && !origin.empty() && *document_origin_ == origin;
}

bool AppWebView::opened_on_local_app() const {
  const auto parsed = parse_url(spec_.url);
  return !closed_ && parsed && parsed->scheme == kLocalScheme && parsed->host == kLocalSchemeHost;
}

Status AppWebView::require_open() const {
  if (closed_ || !view_) return fail("webview `" + label_ + "` is closed");
  return {};
}

Result<std::string> AppWebView::url() const {
  return run_on_ui<std::string>([this]() -> Result<std::string> {
    if (auto open = require_open(); !open) return fail(open.error());
    const char* uri = webkit_web_view_get_uri(view_.get());
    return std::string(uri ? uri : "");
  });
}

Status AppWebView::show() {
  return run_on_ui<void>([this]() -> Status {
    if (auto open = require_open(); !open) return open;
    gtk_widget_set_visible(GTK_WIDGET(view_.get()), TRUE);
    return {};
  });
}

Status AppWebView::set_focus() {
  return run_on_ui<void>([this]() -> Status {
    if (auto open = require_open(); !open) return open;
    gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
    return {};
  });
}

Status AppWebView::close() {
  return run_on_ui<void>([this]() -> Status {
    if (auto open = require_open(); !open) return open;
    closed_ = true;
    forget_document();
    auto window = window_.lock();
    if (window && window->container()) {
      auto* widget = GTK_WIDGET(view_.get());
      if (gtk_overlay_get_child(window->container()) == widget) {
        gtk_overlay_set_child(window->container(), nullptr);
      } else if (gtk_widget_get_parent(widget) == GTK_WIDGET(window->container())) {
        gtk_overlay_remove_overlay(window->container(), widget);
      }
    }
    release_native();
    // Keep this object alive until the window has let go of it.
    auto self = shared_from_this();
    if (window) window->forget(*this);
    return {};
  });
}

Status AppWebView::reload() {
  return run_on_ui<void>([this]() -> Status {
    if (auto open = require_open(); !open) return open;
    webkit_web_view_reload(view_.get());
    return {};
  });
}

Status AppWebView::navigate(const std::string& url) {
  return run_on_ui<void>([this, &url]() -> Status {
    if (auto open = require_open(); !open) return open;
    webkit_web_view_load_uri(view_.get(), url.c_str());
    return {};
  });
}

Status AppWebView::set_bounds(LogicalPosition position, LogicalSize size) {
  return run_on_ui<void>([this, position, size]() -> Status {
    if (auto open = require_open(); !open) return open;
    place_child(GTK_WIDGET(view_.get()), position, size);
    return {};
  });
}

Result<std::vector<Cookie>> AppWebView::cookies_for_url(const std::string& url) {
  using Cookies = std::vector<Cookie>;
  return run_on_ui_async<Cookies>([this, url](std::function<void(Result<Cookies>)> done) {
    if (auto open = require_open(); !open) return done(fail(open.error()));
    auto* manager = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(view_.get()));
    webkit_cookie_manager_get_cookies(
        manager, url.c_str(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<CookieJob<Cookies>> job(static_cast<CookieJob<Cookies>*>(data));
          GError* error = nullptr;
          GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
          if (error) return job->done(fail(take_error(error)));
          Cookies cookies;
          for (GList* item = list; item; item = item->next)
            cookies.push_back(cookie_of(static_cast<SoupCookie*>(item->data)));
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          job->done(std::move(cookies));
        },
        new CookieJob<Cookies>{std::move(done)});
  });
}

Status AppWebView::delete_cookie(const Cookie& cookie) {
  return run_on_ui_async<void>([this, cookie](std::function<void(Status)> done) {
    if (auto open = require_open(); !open) return done(open);
    auto* manager = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(view_.get()));
    SoupCookie* soup =
        soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(), cookie.path.c_str(), -1);
    if (cookie.secure) soup_cookie_set_secure(soup, *cookie.secure);
    if (cookie.http_only) soup_cookie_set_http_only(soup, *cookie.http_only);
    struct Job {
      std::function<void(Status)> done;
      SoupCookie* cookie;
      ~Job() { soup_cookie_free(cookie); }
    };
    webkit_cookie_manager_delete_cookie(
        manager, soup, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          GError* error = nullptr;
          if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error) && error) {
            return job->done(fail(take_error(error)));
          }
          job->done({});
        },
        new Job{std::move(done), soup});
  });
}

std::shared_ptr<Window> AppWebView::window() { return window_.lock(); }

}  // namespace quorvel::gtk


