#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/origins.h"
#include "runner/bridge_process.h"
#include "runner/runner_request.h"
#include "support/runner_fixture.h"

namespace quorvel {
namespace {

using testing::kTimedOut;
using testing::limits_with;
using testing::outcome;
using testing::process_gone;
using testing::in_bridge_line;
using testing::request_in_line;
using testing::RunnerFixture;
using namespace std::chrono_literals;

// Waits until the stored bridge's process has ended and been collected.
void wait_until_bridge_ended(RunnerHost& host) {
  for (int i = 0; i < 500; ++i) {
    {
      auto guard = host.bridge.lock();
      auto ended = (**guard)->child.try_wait();
      if (!ended || *ended) return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

TEST(BridgeStart, CommandLineAndEnvironment) {
  ::setenv("NODE_OPTIONS", "--no-warnings", 1);
  ::setenv("NODE_PATH", "/nonexistent", 1);
  ::setenv("PLAYWRIGHT_SKIP_BROWSER_GC", "0", 1);
  ::setenv("QUORVEL_TEST_MARKER", "inherited", 1);
  RunnerFixture f;
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  ::unsetenv("NODE_OPTIONS");
  ::unsetenv("NODE_PATH");
  ::unsetenv("PLAYWRIGHT_SKIP_BROWSER_GC");
  const auto starts = f.starts();
  ASSERT_EQ(starts.size(), 1u);
  const Json& start = starts[0];
  EXPECT_EQ(start["args"], Json::array({"--root", f.host->runner_root.string(), "--origin", std::string(SERVICE_ORIGIN),
                                        "--device", "device-test"}));
  EXPECT_EQ(start["script"], f.host->bridge_script.string());
  EXPECT_EQ(start["cwd"], std::filesystem::current_path().string());
  EXPECT_EQ(start["env"], Json({{"PLAYWRIGHT_BROWSERS_PATH", f.host->browsers_dir.string()},
                                {"PLAYWRIGHT_SKIP_BROWSER_GC", "1"},
                                {"QUORVEL_TEST_MARKER", "inherited"}}));
}

TEST(BridgeStart, MissingRunnerFilesAreNamed) {
  struct Case {
    testing::ResourceLayout layout;
    const char* message;
  };
  const Case cases[] = {
      {{.node = false, .bridge_script = true}, "Bundled Node runtime is missing"},
      {{.node = false, .bridge_script = false}, "Bundled Node runtime is missing"},
      {{.node = true, .bridge_script = false}, "Desktop runner bridge is missing"},
  };
  for (const auto& c : cases) {
    RunnerFixture f(testing::short_runner_limits(), c.layout);
    EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), std::string("error: ") + c.message);
    EXPECT_TRUE(f.host->bridge.lock().has_value());  // the lock stays usable
  }
  // A directory where the script should be is not a file.
  RunnerFixture f(testing::short_runner_limits(), {.node = true, .bridge_script = false});
  std::filesystem::create_directory(f.host->bridge_script);
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Desktop runner bridge is missing");
}

TEST(BridgeStart, AFailedStartIsTheOsErrorAndStoresNothing) {
  RunnerFixture f(testing::short_runner_limits(), {.node = false, .bridge_script = true});
  std::ofstream(f.host->node_binary) << "not a program";  // a regular file without execute permission
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Permission denied (os error 13)");
  EXPECT_FALSE(**f.host->bridge.lock());
}

TEST(BridgeStart, ChildHoldsNoDescriptorOfTheProgram) {
  RunnerFixture f;
  // Opened without close-on-exec on purpose.
  const std::filesystem::path marker = f.data_dir() / "marker";
  std::ofstream(marker) << "x";
  const int leaky = ::open(marker.c_str(), O_RDONLY);
  ASSERT_GE(leaky, 3);
  f.script_steps({{{{"do", "fds"}}}});
  auto result = request_in_line(*f.host, "setup", Json::object());
  ::close(leaky);
  ASSERT_TRUE(result) << result.error();

  std::set<std::string> ours;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) ours.insert(target.string());
  }
  const Json& fds = (*result)["fds"];
  EXPECT_TRUE(fds["0"].get<std::string>().starts_with("pipe:"));
  EXPECT_TRUE(fds["1"].get<std::string>().starts_with("pipe:"));
  EXPECT_EQ(fds["2"], "/dev/null");
  for (const auto& [fd, target] : fds.items()) {
    if (fd == "0" || fd == "1" || fd == "2") continue;
    const std::string text = target.get<std::string>();
    EXPECT_NE(text, marker.string()) << fd;
    // Node opens descriptors of its own; none may be one of ours.
    if (text.starts_with("pipe:") || text.starts_with("socket:") || (text.starts_with("/") && text != "/dev/null")) {
      EXPECT_FALSE(ours.contains(text)) << fd << " -> " << text;
    }
  }
}

TEST(BridgeLifecycle, SilentBridgeIsKilledAtTheLimitAndReplaced) {
  RunnerFixture f(limits_with(3s, 2s));
  f.script_steps(Json::array({Json::array()}));  // no reply to the first request
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: " + kTimedOut);
  const pid_t first = f.starts().at(0)["pid"].get<pid_t>();
  EXPECT_TRUE(process_gone(first));
  EXPECT_FALSE(**f.host->bridge.lock());

  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), R"({"input":{},"op":"setup"})");
  ASSERT_EQ(f.starts().size(), 2u);
  // Killed, not shut down: no shutdown line went to the first process.
  EXPECT_EQ(f.received(), (std::vector<std::string>{R"({"id":"native-1","input":{},"op":"setup"})",
                                                    R"({"id":"native-1","input":{},"op":"setup"})"}));
}

TEST(BridgeLifecycle, WriteAndReplyWaitShareOneDeadline) {
  RunnerFixture f(limits_with(4s, 2s));
  // The bridge reads nothing for 3 s, then answers 2 s after the line arrived:
  // 5 s after the request began, past its 4 s, though within 4 s of the write.
  f.script_steps({{{{"do", "reply"}}, {{"do", "block"}, {"ms", 3'000}}},
                  {{{"do", "sleep"}, {"ms", 2'000}}, {{"do", "reply"}, {"result", "late"}}}});
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  const pid_t slow = f.starts().at(0)["pid"].get<pid_t>();

  // More than a pipe holds, so the write lasts until the bridge reads again.
  const Json large{{"p", std::string(200'000, 'x')}};
  EXPECT_EQ(outcome(request_in_line(*f.host, "check", large)), "error: " + kTimedOut);
  EXPECT_TRUE(process_gone(slow));
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), R"({"input":{},"op":"setup"})");
  EXPECT_EQ(f.starts().size(), 2u);
}

TEST(BridgeLifecycle, TheReaderEndsWithItsBridgeThoughAChildHoldsTheOutput) {
  struct Case {
    const char* name;
    bool chatty;
  };
  for (const Case& c : {Case{"silent child", false}, Case{"child that keeps writing", true}}) {
    RunnerFixture f(limits_with(2s, 2s));
    // The second request starts a child that keeps the output open, and is never answered.
    f.script_steps({{{{"do", "reply"}}}, {{{"do", "hold_output"}, {"ms", 60'000}, {"chatty", c.chatty}}}});
    ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
    const std::weak_ptr<BridgeOutput> output = (**f.host->bridge.lock())->replies;
    EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: " + kTimedOut) << c.name;
    EXPECT_FALSE(**f.host->bridge.lock());

    // The reader holds the output for as long as it runs.
    for (int i = 0; i < 1000 && !output.expired(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(output.expired()) << c.name << ": the reader still runs";
    std::ifstream holders(f.data_dir() / "runner" / "holders");
    for (pid_t pid; holders >> pid;) ::kill(pid, SIGKILL);
  }
}

TEST(BridgeLifecycle, WriteFailuresAreReturnedAndTheRunningBridgeStays) {
  RunnerFixture f(limits_with(10s, 300ms));  // a bridge without input cannot hear the shutdown line
  f.script_steps({{{{"do", "reply"}}, {{"do", "close_input"}}}});
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  const pid_t pid = f.starts().at(0)["pid"].get<pid_t>();
  // The stand-in closes its input after the reply; wait until the pipe has no reader.
  for (int i = 0; i < 500; ++i) {
    auto guard = f.host->bridge.lock();
    pollfd input{(**guard)->stdin->get(), 0, 0};
    if (::poll(&input, 1, 0) == 1 && (input.revents & POLLERR)) break;
    guard.reset();
    std::this_thread::sleep_for(10ms);
  }
  const std::string broken_pipe = "error: Broken pipe (os error 32)";
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), broken_pipe);
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), broken_pipe);
  EXPECT_FALSE(process_gone(pid));
  EXPECT_EQ(f.starts().size(), 1u);

  // An input already closed is refused before anything is written.
  (**f.host->bridge.lock())->stdin.reset();
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Runner bridge is closing.");
  EXPECT_EQ(f.starts().size(), 1u);
}

TEST(BridgeLifecycle, BridgeThatExitsMidWaitIsReplacedByTheNextOperation) {
  RunnerFixture f;
  f.script_steps({{{{"do", "reply"}, {"id", "native-9"}}, {{"do", "exit"}, {"code", 1}}}});
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Runner bridge closed.");
  wait_until_bridge_ended(*f.host);
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), R"({"input":{},"op":"setup"})");
  EXPECT_EQ(f.starts().size(), 2u);
  EXPECT_EQ(f.received().back(), R"({"id":"native-1","input":{},"op":"setup"})");
}

TEST(BridgeLifecycle, AFailedRestartLeavesTheStoppedRecordForTheNextOperation) {
  RunnerFixture f;
  f.script_steps({{{{"do", "reply"}}, {{"do", "exit"}}}});
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  wait_until_bridge_ended(*f.host);
  const auto script = std::filesystem::read_symlink(f.host->bridge_script);
  std::filesystem::remove(f.host->bridge_script);
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Desktop runner bridge is missing");
  {
    auto guard = f.host->bridge.lock();
    ASSERT_TRUE(**guard);
    EXPECT_FALSE((**guard)->stdin);  // stopped in place
  }
  std::filesystem::create_symlink(script, f.host->bridge_script);
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), R"({"input":{},"op":"setup"})");
  EXPECT_EQ(f.starts().size(), 2u);
  EXPECT_EQ(f.received().back(), R"({"id":"native-1","input":{},"op":"setup"})");
}

TEST(BridgeLifecycle, FramesWrittenBeforeAnExitComeFirst) {
  RunnerFixture f;
  f.script_steps({{{{"do", "write"}, {"text", "dying\n"}}, {{"do", "exit"}}}});
  EXPECT_EQ(outcome(request_in_line(*f.host, "setup", Json::object())), "error: Runner bridge returned invalid JSON.");
}

TEST(BridgeLifecycle, ShutdownSendsTheLineAndWaitsForTheExit) {
  RunnerFixture f;
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  auto bridge = std::move(**f.host->bridge.lock());
  shutdown_bridge(*bridge);
  auto status = bridge->child.try_wait();
  ASSERT_TRUE(status && *status);
  EXPECT_EQ((*status)->code, 0);
  EXPECT_EQ(f.received().back(), R"({"id":"shutdown","input":{},"op":"close-login"})");
  EXPECT_FALSE(bridge->stdin);
  // A second run finds nothing to do.
  shutdown_bridge(*bridge);
  EXPECT_EQ(f.received().size(), 2u);
}

TEST(BridgeLifecycle, ABridgeHeldBackByItsOwnOutputStillHearsTheShutdown) {
  RunnerFixture f(limits_with(10s, 2s));
  // After its reply the bridge writes more than the reader reads unasked, and reads nothing until it is done.
  f.script_steps({{{{"do", "reply"}}, {{"do", "flood"}, {"lines", 8}, {"bytes", 1'000'000}, {"sync", true}}}});
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  auto bridge = std::move(**f.host->bridge.lock());
  for (int i = 0; i < 1000 && !bridge->replies->holding_back(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(bridge->replies->holding_back());

  // Nobody will read its output again: letting it go lets the bridge reach the shutdown line.
  shutdown_bridge(*bridge);
  auto status = bridge->child.try_wait();
  ASSERT_TRUE(status && *status);
  EXPECT_EQ((*status)->code, 0);
  EXPECT_EQ(f.received().back(), R"({"id":"shutdown","input":{},"op":"close-login"})");
}

TEST(BridgeLifecycle, BridgeThatIgnoresTheShutdownLineIsKilledAfterTheWindow) {
  RunnerFixture f(limits_with(10s, 500ms));
  f.script({{"ignore_shutdown", true}});
  ASSERT_TRUE(request_in_line(*f.host, "setup", Json::object()));
  auto bridge = std::move(**f.host->bridge.lock());
  const auto started = std::chrono::steady_clock::now();
  shutdown_bridge(*bridge);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);
  auto status = bridge->child.try_wait();
  ASSERT_TRUE(status && *status);
  EXPECT_EQ((*status)->signal, SIGKILL);
  EXPECT_EQ(f.received().back(), R"({"id":"shutdown","input":{},"op":"close-login"})");
}


// A bridge killed outright during an operation ends its output before it is
// reaped; the operations queued behind it must start a new bridge, not write
// to the dead one.
TEST(BridgeLifecycle, OperationsQueuedBehindAKilledBridgeReachANewOne) {
  RunnerFixture f(limits_with(30s, 2s));
  f.script_steps({{{{"do", "sleep"}, {"ms", 10'000}}, {{"do", "reply"}}}});
  auto running = std::async(std::launch::async, [&] { return request_in_line(*f.host, "check", Json::object()); });
  while (f.received().empty()) std::this_thread::sleep_for(5ms);
  const pid_t killed = f.starts().at(0)["pid"].get<pid_t>();
  std::vector<std::future<Result<Json>>> queued;
  for (const char* op : {"connect", "setup"}) {
    queued.push_back(std::async(std::launch::async, [&f, op] { return request_in_line(*f.host, op, Json::object()); }));
  }
  while (f.host->bridge_queue.waiting() < 2) std::this_thread::sleep_for(5ms);
  ::kill(killed, SIGKILL);
  EXPECT_EQ(outcome(running.get()), "error: Runner bridge closed.");
  for (auto& call : queued) EXPECT_TRUE(call.get());
  ASSERT_EQ(f.starts().size(), 2u);
  EXPECT_NE(f.starts().at(1)["pid"].get<pid_t>(), killed);
  const auto received = f.received();
  ASSERT_EQ(received.size(), 3u);
  std::set<std::string> reached;
  for (size_t i = 1; i < received.size(); ++i) reached.insert(nlohmann::json::parse(received[i])["op"]);
  EXPECT_EQ(reached, (std::set<std::string>{"connect", "setup"}));
}

}  // namespace
}  // namespace quorvel
