#pragma once

// A real HTTP server on 127.0.0.1 inside the test process, answered on the
// UI loop: pages of another origin for the window tests, with the headers a
// test chooses.

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gobject_handle.h"

namespace quorvel::gtk::testing {

class LocalServer {
 public:
  enum class Scheme { http, https };
  // An https server shows a fixed self-signed certificate for 127.0.0.1, which
  // LocalHostReachable lets the web views accept.
  explicit LocalServer(Scheme scheme = Scheme::http);
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Serves `body` at `path` with the content type and extra headers given.
  void put(const std::string& path, std::string content_type, std::string body,
           std::map<std::string, std::string> headers = {});
  // Answers `path` with a redirect (302, or the status given) to `location`.
  void redirect(const std::string& path, std::string location, int status = 302);
  // "<scheme>://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;
  // Every path asked for so far, in order.
  const std::vector<std::string>& requests() const { return requests_; }
  bool saw(const std::string& path) const;
  int port() const { return port_; }

 private:
  struct Page {
    int status = 200;
    std::string content_type;
    std::string body;
    std::map<std::string, std::string> headers;
  };
  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

  GObjectHandle<SoupServer> server_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> requests_;
  Scheme scheme_;
  int port_ = 0;
};

// While alive, the shell's web views reach 127.0.0.1 directly, and accept the
// https LocalServer's certificate there; every other address still goes to
// the closed port of keep_off_the_network.
class LocalHostReachable {
 public:
  explicit LocalHostReachable(WebKitNetworkSession* session);
  ~LocalHostReachable();
  LocalHostReachable(const LocalHostReachable&) = delete;
  LocalHostReachable& operator=(const LocalHostReachable&) = delete;

 private:
  WebKitNetworkSession* session_;
};

// While alive, the shell's web views reach the https addresses of `hosts`
// (the service's, Kakao's, any other) on `server`, an https LocalServer: a
// proxy tunnels each of their connections to it, and the views accept its
// certificate for those names. 127.0.0.1 is still reached directly; every
// other address finds no way out.
class ServedHosts {
 public:
  ServedHosts(WebKitNetworkSession* session, const LocalServer& server, std::vector<std::string> hosts);
  ~ServedHosts();
  ServedHosts(const ServedHosts&) = delete;
  ServedHosts& operator=(const ServedHosts&) = delete;

  // "host:port" of every connection the views asked the proxy for, in order.
  std::vector<std::string> tunnels() const;

 private:
  void accept_loop();
  void tunnel(int client);

  WebKitNetworkSession* session_;
  int server_port_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<std::string> tunnels_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace quorvel::gtk::testing
