/*
 * Checks for an application update and, when asked, installs it and restarts. update_app_command
 * decodes `install`, checks the launcher caller and tries the update lock without waiting.
 * start_update then builds an updater from the config's updater plugin settings. The network check
 * and the install run through run_blocking, whose callbacks carry the UpdateRun on to checked and
 * then installed. Every early exit goes through finish, so each failure frees the lock; only a
 * successful install parks the reply and keeps the lock until the process ends.
 */
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/commands/update_lock.h"
#include "platform/arg_decoding.h"
#include "platform/updater.h"

namespace quorvel {
namespace {

// Sent when try_lock finds another check or install running; the call is refused, not queued.
constexpr std::string_view kInProgress = "Update already in progress";
constexpr std::string_view kNotConfigured = "업데이트 배포 주소와 서명이 아직 설정되지 않았습니다.";
constexpr std::string_view kServerUnreachable = "업데이트 서버에 연결하지 못했습니다. 잠시 후 다시 확인해 주세요.";
constexpr std::string_view kUpToDate = "최신 버전입니다.";
// kNewVersionBefore and kNewVersionAfter surround the offered version's text to form the answer
// for a check without install.
constexpr std::string_view kNewVersionBefore = "새 버전 ";
constexpr std::string_view kNewVersionAfter = "을 설치할 수 있습니다.";

// One call from the moment it holds the lock. Every way out goes through
// finish(), which frees the lock before the page hears the answer.
struct UpdateRun {
  Reply reply;
  std::shared_ptr<UpdateLock::Held> held;
  std::shared_ptr<App> app;
  std::shared_ptr<TaskRuntime> runtime;
  std::shared_ptr<const Updater> updater;
  bool install = false;
};

// The lock is released before the answer, so a page that calls again right after hearing it finds
// the lock free.
void finish(const UpdateRun& run, CommandAnswer answer) {
  run.held->release();
  run.reply.answer(std::move(answer));
}

void installed(const UpdateRun& run, const Status& outcome) {
  if (!outcome) return finish(run, std::unexpected(outcome.error()));
  // On success there is no answer: the reply is parked with the lock and the restart follows.
  run.held->keep_until_exit(run.reply);
  run.app->restart();
}

void checked(const UpdateRun& run, const Result<std::optional<UpdateOffer>>& outcome) {
  if (!outcome) {
    // The detailed error goes only to stderr; the page gets the fixed unreachable-server text.
    const std::string line = "Update check failed: " + outcome.error() + "\n";
    std::fputs(line.c_str(), stderr);
    return finish(run, std::unexpected(std::string(kServerUnreachable)));
  }
  if (!*outcome) return finish(run, answer_json(Json(std::string(kUpToDate))));
  if (!run.install) {
    const std::string sentence =
        std::string(kNewVersionBefore) + (*outcome)->version.text() + std::string(kNewVersionAfter);
    return finish(run, answer_json(Json(sentence)));
  }
  const UpdateOffer offer = **outcome;
  run.runtime->run_blocking<void>([updater = run.updater, offer] { return updater->download_and_install(offer); },
                                  [run](Status outcome) { installed(run, outcome); });
}

void start_update(UpdateRun run) {
  auto context = run.app->state<AppContext>();
  // Falls back to building the config when no AppContext is registered.
  const AppConfig config = context ? context->config : build_app_config();
  const auto settings = config.plugins.find("updater");
  if (settings == config.plugins.end()) return finish(run, std::unexpected(std::string(kNotConfigured)));
  auto facility = run.app->state<UpdaterFacility>();
  if (!facility) return finish(run, std::unexpected(std::string("The updater is not available in this build")));
  auto updater = Updater::build(*facility, settings->second, config.version);
  if (!updater) return finish(run, std::unexpected(updater.error()));
  run.updater = std::make_shared<const Updater>(std::move(*updater));
  run.runtime = runtime_of(*run.app);
  if (!run.runtime) return finish(run, std::unexpected(std::string("Task runtime is unavailable")));
  // The feed and the package come over the network: the worker stays free.
  run.runtime->run_blocking<std::optional<UpdateOffer>>(
      [updater = run.updater] { return updater->check(); },
      [run](Result<std::optional<UpdateOffer>> outcome) { checked(run, outcome); });
}

}  // namespace

void update_app_command(CommandCall call) {
  auto install = arg_bool(call, "install");
  if (!install) return (void)call.reply.reject(install.error());
  if (auto caller = require_launcher_caller(*call.webview); !caller) return (void)call.reply.reject(caller.error());
  auto lock = call.app->state<UpdateLock>();
  if (!lock) return (void)call.reply.reject("Update lock is unavailable");
  auto held = lock->try_lock();
  if (!held) return (void)call.reply.reject(std::string(kInProgress));
  start_update(UpdateRun{call.reply, std::move(held), call.app, nullptr, nullptr, *install});
}

}  // namespace quorvel
