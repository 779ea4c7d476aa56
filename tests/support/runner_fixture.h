#pragma once

// Runner fixtures on real processes: a temporary resource directory whose
// runner/node is the machine's node and whose bridge script is the stand-in
// (stand_in_bridge.mjs), and a RunnerHost over it with short limits.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/command.h"
#include "platform/result.h"
#include "runner/runner_host.h"
#include "support/temp_dir.h"

namespace quorvel::testing {

struct ResourceLayout {
  bool node = true;           // runner/node, a symlink to the machine's node
  bool bridge_script = true;  // runner/server/executor/desktop-bridge.mjs, the stand-in
};
// Lays out `dir` as the application's resource directory.
void lay_resource_dir(const std::filesystem::path& dir, ResourceLayout layout = {});

// The RunnerHost paths for a data directory and a resource directory.
RunnerPaths runner_paths(const std::filesystem::path& data_dir, const std::filesystem::path& resource_dir);

// Limits short enough for tests, long enough for node to start.
RunnerLimits short_runner_limits();
// The short limits with the reply and shutdown windows a case needs.
RunnerLimits limits_with(std::chrono::milliseconds reply, std::chrono::milliseconds shutdown);

// Runs `work` as a job of the host's bridge queue, as the program runs every
// bridge operation, and waits for it here; a job the queue refuses gives the
// refusal as its failure.
template <class Work>
auto in_bridge_line(RunnerHost& host, Work work) -> decltype(work()) {
  using Outcome = decltype(work());
  auto done = std::make_shared<std::promise<Outcome>>();
  auto outcome = done->get_future();
  host.bridge_queue.submit({[done, work] { done->set_value(work()); },
                            [done](std::string why) { done->set_value(Outcome(std::unexpected(std::move(why)))); }});
  return outcome.get();
}
// runner_request as a job of the host's bridge queue.
Result<Json> request_in_line(RunnerHost& host, std::string_view operation, Json input);

// A request's outcome as one comparable text: the result, or "error: " + why.
std::string outcome(const Result<Json>& result);
// What a page is told when its bridge stops answering in time.
extern const std::string kTimedOut;
// True once no process has this id (it ended and was collected).
bool process_gone(pid_t pid);

// A RunnerHost over a temporary data and resource directory, with helpers to
// script the stand-in and read what it saw.
class RunnerFixture {
 public:
  explicit RunnerFixture(RunnerLimits limits = short_runner_limits(), ResourceLayout layout = {},
                         std::string device_id = "device-test");
  ~RunnerFixture();

  std::filesystem::path data_dir() const { return dir_.path() / "data"; }
  std::filesystem::path resource_dir() const { return dir_.path() / "res"; }
  std::shared_ptr<RunnerHost> host;

  // {"steps": [[action, ...], ...]} as the stand-in reads it (see stand_in_bridge.mjs).
  void script(const nlohmann::json& script) const;
  void script_steps(const nlohmann::json& steps) const;
  // Every line the stand-ins received, without newlines, in order.
  std::vector<std::string> received() const;
  // received(), once it holds at least `count` lines (waits up to 10 s).
  std::vector<std::string> received_at_least(size_t count) const;
  // The raw bytes the stand-ins received.
  std::string received_bytes() const;
  // One JSON object per stand-in start.
  std::vector<nlohmann::json> starts() const;

 private:
  TempDir dir_;
};

}  // namespace quorvel::testing
