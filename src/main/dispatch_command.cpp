#include "main/dispatch_command.h"

#include <array>
#include <utility>

#include "config/app_config.h"
#include "main/feedback_command.h"
#include "main/caller_checks.h"
#include "main/command_bodies.h"
#include "main/command_frame.h"
#include "platform/arg_decoding.h"
#include "platform/platform_facts.h"
#include "platform/text.h"

namespace quorvel {
namespace {

using Body = void (*)(CommandCall);

constexpr std::array<std::pair<std::string_view, Body>, 17> kTaskCommands{{
    {"open_studio", open_studio_command},
    {"reload_studio", reload_studio_command},
    {"update_app", update_app_command},
    {"runner_info", runner_info_command},
    {"runner_install_browser", runner_install_browser_command},
    {"runner_setup", runner_setup_command},
    {"runner_chrome_profiles", runner_chrome_profiles_command},
    {"runner_close_login", runner_close_login_command},
    {"runner_login", runner_login_command},
    {"runner_inspect", runner_inspect_command},
    {"runner_check", runner_check_command},
    {"runner_naver", runner_naver_command},
    {"runner_connect", runner_connect_command},
    {"runner_revoke_connector", runner_revoke_connector_command},
    {"runner_install_connector", runner_install_connector_command},
    {"runner_connector_setup", runner_connector_setup_command},
    {"desktop_request", desktop_request_command},
}};

void app_info(const CommandCall& call) {
  if (auto checked = require_launcher_caller(*call.webview); !checked) {
    call.reply.reject(checked.error());
    return;
  }
  auto answer = app_info_answer(*call.app, kPlatformName);
  if (!answer) {
    call.reply.reject(answer.error());
    return;
  }
  call.reply.resolve(*answer);
}

void focus_studio(const CommandCall& call) {
  if (auto checked = require_studio_caller(*call.webview); !checked) {
    call.reply.reject(checked.error());
    return;
  }
  auto window = call.webview->window();
  if (!window) {
    call.reply.reject("Missing app window");
    return;
  }
  for (auto step : {&Window::unminimize, &Window::show, &Window::set_focus}) {
    if (auto done = ((*window).*step)(); !done) {
      call.reply.reject(done.error());
      return;
    }
  }
  if (auto done = call.webview->set_focus(); !done) {
    call.reply.reject(done.error());
    return;
  }
  call.reply.resolve(Json(nullptr));
}

void feedback(const CommandCall& call) {
  auto operation = arg_string(call, "operation");
  if (!operation) return (void)call.reply.reject(operation.error());
  auto note = arg_optional_record(call, "note", read_note);
  if (!note) return (void)call.reply.reject(note.error());
  auto id = arg_optional_string(call, "id");
  if (!id) return (void)call.reply.reject(id.error());
  auto status = arg_optional_string(call, "status");
  if (!status) return (void)call.reply.reject(status.error());
  call.reply.answer(feedback_note(*call.webview, *call.app, *operation, *note, *id, *status));
}

// Arguments nested past the limit are refused before any body copies them.
bool refused_as_too_deep(const CommandCall& call) {
  auto refusal = too_deep_arg(call);
  if (!refusal) return false;
  call.reply.reject(std::move(*refusal));
  return true;
}

}  // namespace

Result<OrderedJson> app_info_answer(App& app, std::string_view platform) {
  auto context = app.state<AppContext>();
  const AppConfig config = context ? context->config : build_app_config();
  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  OrderedJson answer;
  answer["version"] = config.version;
  answer["platform"] = std::string(platform);
  answer["dataDirectory"] = path_text_lossy(*data_dir);
  answer["development"] = false;
  answer["updaterConfigured"] = config.plugins.contains("updater");
  return answer;
}

Dispatch dispatch_command(CommandCall call) {
  // Names match byte for byte; anything else is left to the shell.
  if (call.command == "app_info") {
    if (refused_as_too_deep(call)) return Dispatch::handled;
    app_info(call);
    return Dispatch::handled;
  }
  if (call.command == "focus_studio") {
    if (refused_as_too_deep(call)) return Dispatch::handled;
    focus_studio(call);
    return Dispatch::handled;
  }
  if (call.command == "feedback_note") {
    if (refused_as_too_deep(call)) return Dispatch::handled;
    feedback(call);
    return Dispatch::handled;
  }
  for (const auto& [name, body] : kTaskCommands) {
    if (call.command != name) continue;
    if (refused_as_too_deep(call)) return Dispatch::handled;
    auto runtime = runtime_of(*call.app);
    if (!runtime) {
      call.reply.reject("Task runtime is unavailable");
      return Dispatch::handled;
    }
    runtime->spawn([body, call = std::move(call)]() mutable { body(std::move(call)); });
    return Dispatch::handled;
  }
  return Dispatch::not_handled;
}

}  // namespace quorvel
