// Opens Chrome's connector set-up for a profile, or asks how far it got; the
// launcher comes forward once Chrome has connected.

#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "main/commands/command_bodies.h"
#include "main/commands/runner_job.h"
#include "platform/arg_decoding.h"
#include "runner/connector_install.h"
#include "runner/identifier_rules.h"
#include "runner/runner_request.h"

namespace quorvel {
namespace {

// With a nonce the job only asks the bridge how far set-up got and installs nothing. Without one
// it first installs the Chrome connector, then asks the bridge to open set-up for that profile
// with the installed folder.
Result<Json> connector_setup_job(RunnerHost& host, const std::string& chrome_profile_id,
                                 const std::optional<std::string>& nonce) {
  if (nonce) {
    return runner_request(host, "connector-setup-status",
                          Json{{"chromeProfileId", chrome_profile_id}, {"nonce", *nonce}});
  }
  const auto installation = install_chrome_connector(host);
  if (!installation) return fail(installation.error());
  auto result =
      runner_request(host, "open-connector-setup",
                     Json{{"chromeProfileId", chrome_profile_id}, {"extensionDir", installation->extension_dir}});
  if (!result) return result;
  // A result that is not an object cannot carry the folder; it goes on as the bridge sent it.
  if (result->is_object()) (*result)["extensionDir"] = installation->extension_dir;
  return result;
}

// True only for an object whose connected member is the boolean true; a string "true" or the
// number 1 does not count.
bool reports_connected(const Json& value) {
  if (!value.is_object()) return false;
  const auto it = value.find("connected");
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

// Brings the launcher forward once Chrome has connected.
Status bring_launcher_forward(WebView& caller) {
  auto window = caller.window();
  if (!window) return fail("Launcher window is unavailable");
  if (auto s = window->unminimize(); !s) return s;
  if (auto s = window->show(); !s) return s;
  if (auto s = window->set_focus(); !s) return s;
  return caller.set_focus();
}

}  // namespace

void runner_connector_setup_command(CommandCall call, BridgePlace place) {
  auto host = runner_host_for(call);
  if (!host) return;
  const auto profile_arg = arg_string(call, "chromeProfileId");
  if (!profile_arg) return (void)call.reply.reject(profile_arg.error());
  const auto nonce = arg_optional_string(call, "nonce");
  if (!nonce) return (void)call.reply.reject(nonce.error());
  if (auto checked = require_launcher_caller(*call.webview); !checked) return (void)call.reply.reject(checked.error());
  // Only the checked profile id is captured for the job; the nonce goes through as the page sent
  // it.
  auto profile_id = validate_chrome_profile_id(*profile_arg);
  if (!profile_id) return (void)call.reply.reject(profile_id.error());
  // The first function is the bridge job, run in this call's place in the line; the second
  // receives its result and answers the page.
  run_bridge_job_then<Json>(
      call, host, std::move(place), [host, id = *profile_id, nonce = *nonce] { return connector_setup_job(*host, id, nonce); },
      [call](Result<Json> outcome) {
        if (!outcome) return (void)call.reply.reject(outcome.error());
        if (reports_connected(*outcome)) {
          // If bringing the launcher forward fails, the page gets that failure even though Chrome
          // reported itself connected.
          if (auto forward = bring_launcher_forward(*call.webview); !forward) {
            return (void)call.reply.reject(forward.error());
          }
        }
        call.reply.resolve(*outcome);
      });
}

}  // namespace quorvel
