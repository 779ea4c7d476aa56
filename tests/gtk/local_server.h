#pragma once

// A real HTTP server on 127.0.0.1 inside the test process, answered on the
// UI loop: pages of another origin for the window tests, with the headers a
// test chooses.

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gtk/gobject_handle.h"

namespace quorvel::gtk::testing {

class LocalServer {
 public:
  LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Serves `body` at `path` with the content type and extra headers given.
  void put(const std::string& path, std::string content_type, std::string body,
           std::map<std::string, std::string> headers = {});
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;
  // Every path asked for so far, in order.
  const std::vector<std::string>& requests() const { return requests_; }
  bool saw(const std::string& path) const;

 private:
  struct Page {
    std::string content_type;
    std::string body;
    std::map<std::string, std::string> headers;
  };
  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

  GObjectHandle<SoupServer> server_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> requests_;
  int port_ = 0;
};

// While alive, the shell's web views reach 127.0.0.1 directly; every other
// address still goes to the closed port of keep_off_the_network.
class LocalHostReachable {
 public:
  explicit LocalHostReachable(WebKitNetworkSession* session);
  ~LocalHostReachable();
  LocalHostReachable(const LocalHostReachable&) = delete;
  LocalHostReachable& operator=(const LocalHostReachable&) = delete;

 private:
  WebKitNetworkSession* session_;
};

}  // namespace quorvel::gtk::testing
