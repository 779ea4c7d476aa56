/*
 * Builds the shell's single web context and network session and answers requests on the local app
 * scheme. set_up_web_engine gives the session storage directories under the app data directory and
 * persistent SQLite cookies, cancels every download, then creates the context and registers the
 * local scheme with a weak pointer to the shell. on_local_request checks that the shell is alive
 * and serves the requesting view, and that the host matches. It then hands the path to the
 * content's local_asset function, and finish_with turns the resulting AssetResponse into a WebKit
 * response.
 */
#include "platform/gtk/web_engine.h"

#include <libsoup/soup.h>

#include "platform/gtk/shell_app.h"
#include "platform/gtk/web_storage.h"
#include "platform/url.h"

namespace quorvel::gtk {
namespace {

void finish_with(WebKitURISchemeRequest* request, const AssetResponse& answer) {
  // g_bytes_new copies the body, and the stream keeps its own reference, so the bytes can be
  // released at once.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  auto stream = GObjectHandle<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GObjectHandle<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  // The cast assumes status holds a valid non-negative HTTP code, such as 200 or 404.
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Builds a short text answer with no extra headers, used for the 403 and 404 refusals below.
AssetResponse plain_answer(int status, const char* reason, std::string body) {
  AssetResponse answer;
  answer.status = status;
  answer.reason = reason;
  answer.content_type = "text/plain";
  answer.body = std::move(body);
  return answer;
}

void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  try {
    // lock() yields null once the shell is destroyed, and such a request falls to the 403 branch.
    auto shell = static_cast<std::weak_ptr<ShellApp>*>(data)->lock();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string address = uri ? uri : "";
    // A service page, or a view the shell does not know, gets nothing of ours.
    if (!shell || !shell->serves_local_app_to(webkit_uri_scheme_request_get_web_view(request))) {
      return finish_with(request, plain_answer(403, "Forbidden", "Forbidden: " + address));
    }
    const auto parsed = parse_url(address);
    // Any address that fails to parse, or whose host is not kLocalSchemeHost, gets 404 rather than
    // reaching the asset function.
    if (!parsed || parsed->host != kLocalSchemeHost) {
      return finish_with(request, plain_answer(404, "Not Found", "Not found: " + address));
    }
    // A null path is served as "/".
    const char* path = webkit_uri_scheme_request_get_path(request);
    const auto& serve = shell->content().local_asset;
    // Content without a local_asset function serves no files at all.
    if (!serve) return finish_with(request, plain_answer(404, "Not Found", "Not found: " + address));
    finish_with(request, serve(path ? path : "/"));
  } catch (const std::exception& error) {
    // Anything the asset function or parsing throws ends the request with G_IO_ERROR_FAILED, so no
    // exception unwinds into WebKit.
    GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.what());
    webkit_uri_scheme_request_finish_error(request, failure);
    g_error_free(failure);
  } catch (...) {
    GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "local asset request failed");
    webkit_uri_scheme_request_finish_error(request, failure);
    g_error_free(failure);
  }
}

// No page may write files behind the user's back, and nothing in the program
// asks for a download: every one is cancelled before it has a destination.
void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  // If WebKit still asks for a destination, this cancels again and returns TRUE, so no file path
  // is ever chosen.
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* refused, const char*, gpointer) -> gboolean {
                     webkit_download_cancel(refused);
                     return TRUE;
                   }),
                   nullptr);
  webkit_download_cancel(download);
}

}  // namespace

void set_up_web_engine(ShellApp& shell, GObjectHandle<WebKitWebContext>& context,
                       GObjectHandle<WebKitNetworkSession>& session) {
  // If the data directory is unavailable, web storage falls back to the working directory.
  const auto data = shell.app_data_dir().value_or(std::filesystem::path("."));
  const auto [web_data, web_cache] = web_storage_dirs(data);
  session = GObjectHandle<WebKitNetworkSession>::adopt(webkit_network_session_new(web_data.c_str(), web_cache.c_str()));
  auto* cookies = webkit_network_session_get_cookie_manager(session.get());
  webkit_cookie_manager_set_persistent_storage(cookies, (web_data / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // The session lives as long as the handler's target; the handler holds nothing.
  g_signal_connect(session.get(), "download-started", G_CALLBACK(on_download_started), nullptr);

  context = GObjectHandle<WebKitWebContext>::adopt(webkit_web_context_new());
  const std::string scheme(kLocalScheme);
  // Views may outlive the shell for a moment; the handler then serves nothing.
  auto* owner = new std::weak_ptr<ShellApp>(std::static_pointer_cast<ShellApp>(shell.shared_from_this()));
  // The destroy callback deletes the heap weak pointer when the context releases the scheme.
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), on_local_request, owner,
                                         [](gpointer data) { delete static_cast<std::weak_ptr<ShellApp>*>(data); });
  auto* security = webkit_web_context_get_security_manager(context.get());
  // Marking the scheme secure and CORS-enabled lets its pages count as a secure context and make
  // cross-origin fetches.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quorvel::gtk
