#include "local_server.h"

#include <algorithm>
#include <stdexcept>

namespace quorvel::gtk::testing {

LocalServer::LocalServer() : server_(GObjectHandle<SoupServer>::adopt(soup_server_new(nullptr, nullptr))) {
  GError* error = nullptr;
  if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    const std::string message = error ? error->message : "listen failed";
    g_clear_error(&error);
    throw std::runtime_error("cannot start the local server: " + message);
  }
  GSList* uris = soup_server_get_uris(server_.get());
  if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  soup_server_add_handler(server_.get(), nullptr, on_request, this, nullptr);
}

void LocalServer::put(const std::string& path, std::string content_type, std::string body,
                      std::map<std::string, std::string> headers) {
  pages_[path] = Page{std::move(content_type), std::move(body), std::move(headers)};
}

std::string LocalServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool LocalServer::saw(const std::string& path) const {
  return std::find(requests_.begin(), requests_.end(), path) != requests_.end();
}

void LocalServer::on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  auto* server = static_cast<LocalServer*>(self);
  server->requests_.push_back(path ? path : "");
  const auto found = server->pages_.find(path ? path : "");
  if (found == server->pages_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const Page& page = found->second;
  soup_server_message_set_status(message, 200, nullptr);
  auto* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_server_message_set_response(message, page.content_type.c_str(), SOUP_MEMORY_COPY, page.body.data(),
                                   page.body.size());
}

LocalHostReachable::LocalHostReachable(WebKitNetworkSession* session) : session_(session) {
  const char* direct[] = {"127.0.0.1", nullptr};
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", direct);
  webkit_network_session_set_proxy_settings(session_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

LocalHostReachable::~LocalHostReachable() {
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
  webkit_network_session_set_proxy_settings(session_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

}  // namespace quorvel::gtk::testing
