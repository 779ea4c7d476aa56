// Bridge calls waiting in line behind a slow bridge hold no thread of the
// blocking pool, so the commands that never touch the bridge are answered
// meanwhile: the launcher's runner_info, the connector install and the update
// check, against the stand-in bridge and the stand-in update server.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_harness.h"
#include "config/app_config.h"
#include "main/dispatch_command.h"
#include "main/commands/update_lock.h"
#include "main/run_event.h"
#include "platform/file_io.h"
#include "platform/signals.h"
#include "platform/updater.h"
#include "support/minisign_test_key.h"
#include "support/update_server.h"

namespace quorvel {
namespace {

using namespace login_testing;
using namespace std::chrono_literals;

// More than the blocking pool's 64 threads.
constexpr int kLogins = 70;

class BridgeLine : public ::testing::Test {
 protected:
  BridgeLine()
      : home("HOME", (dir.path() / "home").string()), layout(make_layout(dir.path())), harness(make_host(layout)) {
    // As the program does: the shutdown line may meet a bridge that is gone.
    ignore_sigpipe();
    const auto executable = dir.path() / "vessora-desktop";
    EXPECT_TRUE(write_whole_file(executable, "#!/bin/sh\necho 0.2.0\n", 0755));
    auto context = std::make_shared<AppContext>(build_app_context({}));
    context->config.plugins["updater"]["endpoints"] = nlohmann::ordered_json::array({server.url("latest.json")});
    context->config.plugins["updater"]["pubkey"] = key.public_key_file();
    harness.app->manage(context);
    harness.app->manage(std::make_shared<UpdateLock>());
    harness.app->manage(std::make_shared<UpdaterFacility>(
        UpdaterFacility{.target = "linux-x86_64", .executable = executable, .network = server.limits()}));
    server.put("latest.json", Json{{"version", "0.2.0"}, {"platforms", Json::object()}}.dump());
  }

  // Starts a call as the page does, without waiting for its answer.
  std::future<Answer> start(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    CommandCall c{name, harness.launcher, harness.app, std::move(args), Reply([promise](CommandAnswer a) {
                    promise->set_value(a ? Answer{true, a->text} : Answer{false, a.error()});
                  })};
    EXPECT_EQ(dispatch_command(std::move(c)), Dispatch::handled);
    return future;
  }

  TempDir dir;
  ScopedEnv home;
  RunnerLayout layout;
  testing::UpdateServer server;
  testing::MinisignTestKey key;
  Harness harness;
};

TEST_F(BridgeLine, CallsWaitingForTheBridgeLeaveThePoolToEveryOtherCommand) {
  // The first close-login keeps the bridge busy for longer than the test runs.
  bridge_steps(layout, Json::array({Json::array({{{"do", "sleep"}, {"ms", 120'000}}, {{"do", "reply"}}})}));
  std::vector<std::future<Answer>> logins;
  for (int i = 0; i < kLogins; ++i) {
    logins.push_back(start("runner_login", {{"profileId", "profile-1"}}));
  }
  const auto received = layout.paths().runner_root / "received";
  for (int i = 0; i < 3000 && read_file(received).find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(bridge_requests(layout).size(), 1u) << "the first login never reached the bridge";
  // Every other login waits in line (with the fault, only as many as the pool has threads left).
  for (int i = 0; i < 1000 && harness.host->bridge_queue.waiting() < size_t(kLogins - 1); ++i) {
    std::this_thread::sleep_for(10ms);
  }

  auto info = start("runner_info", Json::object());
  auto connector = start("runner_install_connector", Json::object());
  auto update = start("update_app", {{"install", false}});
  const auto answered = [](std::future<Answer>& answer) {
    return answer.wait_for(30s) == std::future_status::ready ? answer.get() : Answer{false, "no answer"};
  };
  const Answer info_answer = answered(info);
  EXPECT_EQ(info_answer.text, R"({"deviceId":"device-1","browserInstalled":false})");
  const Answer connector_answer = answered(connector);
  EXPECT_TRUE(connector_answer.ok) << connector_answer.text;
  const Answer update_answer = answered(update);
  EXPECT_EQ(update_answer.text, "\"최신 버전입니다.\"");
  // The check let the update lock go: the next one is not told an update is under way.
  auto second_update = start("update_app", {{"install", false}});
  EXPECT_EQ(answered(second_update).text, "\"최신 버전입니다.\"");
  for (const auto& login : logins) EXPECT_NE(login.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(bridge_requests(layout).size(), 1u);

  // The program ends: the logins still waiting are refused, and the one with
  // the bridge ends when the bridge does.
  auto exit = std::async(std::launch::async, [&] { on_shell_event(*harness.app, ShellEvent::exit_requested); });
  while (harness.host->bridge_queue.waiting() > 0) std::this_thread::sleep_for(1ms);
  const auto started = Json::parse(read_file(layout.paths().runner_root / "starts"));
  ::kill(started["pid"].get<pid_t>(), SIGKILL);
  exit.get();
  for (auto& login : logins) EXPECT_FALSE(answered(login).ok);
}

}  // namespace
}  // namespace quorvel
