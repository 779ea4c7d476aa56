// The floors to compare with: a bare GTK4 window with one WebKitGTK view,
// loading either a one-line page or the launcher page served from the packed
// assets over the local app protocol, as the program serves them, but with
// none of the program around it (its calls get the program's answers from a
// stand-in page API).
//   bench_startup_bare line|launcher

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "config/asset_response.h"
#include "config/embedded_assets.h"
#include "platform/url.h"
#include "startup_child.h"

namespace {

using namespace quorvel;

// The page's calls answered as the program answers them in the bench (no
// runner files), so that both windows end showing the same page: the version
// in the drawer, the login button and the refusal in the status box.
constexpr const char* kAnswersLikeTheProgram = R"JS(
window.__QUORVEL__ = Object.freeze({
  invoke: (command) => command === "app_info"
    ? Promise.resolve({ version: "0.2.0", platform: "linux", dataDirectory: "/tmp/quorvel", development: false,
                        updaterConfigured: false })
    : Promise.reject("Runner host is unavailable"),
});
)JS";

bool launcher_page = false;
std::unique_ptr<AppContext> context;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const AssetResponse answer = serve_local_asset(*context, path ? path : "/");
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_activate(GtkApplication* application, gpointer) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (launcher_page) {
    WebKitUserScript* script = webkit_user_script_new(kAnswersLikeTheProgram, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  quorvel::bench::report_load_finished(WEBKIT_WEB_VIEW(view));
  gtk_window_set_child(GTK_WINDOW(window), view);
  if (launcher_page) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(kLocalIndexUrl).c_str());
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>Quorvel</p>", nullptr);
  }
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "line") != 0 && std::strcmp(argv[1], "launcher") != 0)) return 2;
  launcher_page = std::strcmp(argv[1], "launcher") == 0;
  if (launcher_page) {
    context = std::make_unique<AppContext>(build_app_context(embedded_asset_table()));
    const std::string scheme(kLocalScheme);
    WebKitWebContext* web = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), serve, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  GtkApplication* application = gtk_application_new("kr.quorvel.desktop.benchbare", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), nullptr);
  quorvel::bench::quit_on_sigterm(G_APPLICATION(application));
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);
  return status;
}
