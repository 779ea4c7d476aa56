#pragma once

// The update host stand-in (update_server_stand_in.mjs) as a real process on
// 127.0.0.1, serving a temporary directory that tests fill with feeds and
// packages, over https with a certificate made for this one server.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/http_get.h"
#include "support/temp_dir.h"

namespace quorvel::testing {

// Runs a tool to its end with no input and its output dropped; throws when it
// cannot start or exits other than 0.
void run_tool(const std::string& program, const std::vector<std::string>& args);

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // Writes a file that the server then serves at "/<name>".
  void put(const std::string& name, std::string_view content) const;
  // "https://127.0.0.1:<port>/<name>". Special prefixes of <name>: "hold/"
  // waits for release(); "stall/" is never answered; "redirect-plain/"
  // redirects to plain_url() of the rest; "chunked/" sends no length.
  std::string url(const std::string& name) const;
  // The same file over plain http.
  std::string plain_url(const std::string& name) const;
  // Short limits that trust this server's certificate.
  HttpLimits limits() const;
  // Answers every request held so far.
  void release();
  // Waits (up to 10 s) until the server printed `line`; false if it never did.
  bool saw(const std::string& line);
  // Every request line so far ("GET /path").
  std::vector<std::string> requests();

 private:
  void read_output();

  TempDir dir_;
  ChildProcess child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int port_ = 0;
  int plain_port_ = 0;
};

// A port on 127.0.0.1 that takes connections into its backlog and never
// says a word: a TLS handshake with it never ends.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::string url() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An https URL on 127.0.0.1 where nothing listens.
std::string unreachable_url();

}  // namespace quorvel::testing
