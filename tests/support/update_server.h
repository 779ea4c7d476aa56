#pragma once

// The update host stand-in (update_server_stand_in.mjs) as a real process on
// 127.0.0.1, serving a temporary directory that tests fill with feeds and
// packages.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "support/runner_fixture.h"

namespace quorvel::testing {

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // Writes a file that the server then serves at "/<name>".
  void put(const std::string& name, std::string_view content) const;
  // "http://127.0.0.1:<port>/<name>"; "hold/<name>" waits for release().
  std::string url(const std::string& name) const;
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
};

// A URL on 127.0.0.1 where nothing listens.
std::string unreachable_url();

}  // namespace quorvel::testing
