#include "local_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace quorvel::gtk::testing {
namespace {

// Self-signed for IP 127.0.0.1, valid 2020-2120; made for these tests only.
constexpr const char* kCertificateAndKey = R"(-----BEGIN CERTIFICATE-----
MIIBSzCB86ADAgECAhR5Hj0eubQwnUJFBa9It9NIzf5QcjAKBggqhkjOPQQDAjAU
MRIwEAYDVQQDDAkxMjcuMC4wLjEwIBcNMjAwMTAxMDAwMDAwWhgPMjEyMDAxMDEw
MDAwMDBaMBQxEjAQBgNVBAMMCTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49
AwEHA0IABCOCndRSPtRM4UpNi9wYEI1KIZXh55SY/PU5mhAxXgdLp4kmvra8tfu/
3YWTt1D/Y2ifzYj2OGVq4j2ZsdAP8KKjITAfMA8GA1UdEQQIMAaHBH8AAAEwDAYD
VR0TAQH/BAIwADAKBggqhkjOPQQDAgNHADBEAiBZ9C2fNY57K7Z6NjVBYsVNoNRG
YHgn3WGN6uX8Lz79EAIgZEt9OifFCtcsTwvZ/FiXZAHp29NQjY+KR0/y+8emE3Q=
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgfeJPKiHa81gp5IZx
BFYL9H4IxcG9xhiZRqugnvzlXs+hRANCAAQjgp3UUj7UTOFKTYvcGBCNSiGV4eeU
mPz1OZoQMV4HS6eJJr62vLX7v92Fk7dQ/2Non82I9jhlauI9mbHQD/Ci
-----END PRIVATE KEY-----
)";

GObjectHandle<GTlsCertificate> test_certificate() {
  GError* error = nullptr;
  auto certificate =
      GObjectHandle<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(kCertificateAndKey, -1, &error));
  if (!certificate) {
    const std::string message = error ? error->message : "no certificate";
    g_clear_error(&error);
    throw std::runtime_error("cannot read the test certificate: " + message);
  }
  return certificate;
}

SoupServer* new_server(LocalServer::Scheme scheme) {
  if (scheme == LocalServer::Scheme::http) return soup_server_new(nullptr, nullptr);
  return soup_server_new("tls-certificate", test_certificate().get(), nullptr);
}

}  // namespace

LocalServer::LocalServer(Scheme scheme)
    : server_(GObjectHandle<SoupServer>::adopt(new_server(scheme))), scheme_(scheme) {
  GError* error = nullptr;
  const auto options = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                            (scheme == Scheme::https ? SOUP_SERVER_LISTEN_HTTPS : 0));
  if (!soup_server_listen_local(server_.get(), 0, options, &error)) {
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
  pages_[path] = Page{200, std::move(content_type), std::move(body), std::move(headers)};
}

void LocalServer::redirect(const std::string& path, std::string location, int status) {
  pages_[path] = Page{status, "text/plain", "", {{"Location", std::move(location)}}};
}

std::string LocalServer::url(const std::string& path) const {
  return (scheme_ == Scheme::https ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) + path;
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
  soup_server_message_set_status(message, page.status, nullptr);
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
  webkit_network_session_allow_tls_certificate_for_host(session_, test_certificate().get(), "127.0.0.1");
}

LocalHostReachable::~LocalHostReachable() {
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
  webkit_network_session_set_proxy_settings(session_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

}  // namespace quorvel::gtk::testing

namespace quorvel::gtk::testing {
namespace {

constexpr std::string_view kBadGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

ServedHosts::ServedHosts(WebKitNetworkSession* session, const LocalServer& server, std::vector<std::string> hosts)
    : session_(session), server_port_(server.port()) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the proxy's pipe");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot start the proxy");
  }
  acceptor_ = std::thread([this] { accept_loop(); });

  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const char* direct[] = {"127.0.0.1", nullptr};
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), direct);
  webkit_network_session_set_proxy_settings(session_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  const auto certificate = test_certificate();
  hosts.push_back("127.0.0.1");
  for (const auto& host : hosts) {
    webkit_network_session_allow_tls_certificate_for_host(session_, certificate.get(), host.c_str());
  }
}

ServedHosts::~ServedHosts() {
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
  webkit_network_session_set_proxy_settings(session_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  const char stop = 1;
  (void)!::write(wake_[1], &stop, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
  for (const int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::vector<std::string> ServedHosts::tunnels() const {
  std::lock_guard lock(mutex_);
  return tunnels_;
}

void ServedHosts::accept_loop() {
  for (;;) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, client] { tunnel(client); });
  }
}

// One CONNECT: the request head is answered, then bytes flow both ways until
// either side closes or the proxy stops.
void ServedHosts::tunnel(int client) {
  std::string head;
  char buffer[16384];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
    pollfd fds[] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return (void)::close(client);
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return (void)::close(client);
    head.append(buffer, static_cast<size_t>(got));
  }
  if (!head.starts_with("CONNECT ")) {
    write_all(client, kBadGateway.data(), kBadGateway.size());
    return (void)::close(client);
  }
  {
    std::lock_guard lock(mutex_);
    tunnels_.push_back(head.substr(8, head.find(' ', 8) - 8));
  }
  const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(server_port_));
  if (backend < 0 || ::connect(backend, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (backend >= 0) ::close(backend);
    write_all(client, kBadGateway.data(), kBadGateway.size());
    return (void)::close(client);
  }
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  bool open = write_all(client, established.data(), established.size());
  const size_t rest = head.find("\r\n\r\n") + 4;
  if (open && rest < head.size()) open = write_all(backend, head.data() + rest, head.size() - rest);
  while (open) {
    pollfd fds[] = {{client, POLLIN, 0}, {backend, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents) break;
    for (int side = 0; side < 2 && open; ++side) {
      if (!fds[side].revents) continue;
      const ssize_t got = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
      open = got > 0 && write_all(fds[1 - side].fd, buffer, static_cast<size_t>(got));
    }
  }
  ::close(backend);
  ::close(client);
}

}  // namespace quorvel::gtk::testing
