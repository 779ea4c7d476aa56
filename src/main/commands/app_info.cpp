// What the program is: version, platform, data folder and whether updates are set up.

#include "config/app_config.h"
#include "main/caller_checks.h"
#include "main/commands/command_bodies.h"
#include "platform/platform_facts.h"
#include "platform/text.h"

namespace quorvel {

Result<OrderedJson> app_info_answer(App& app, std::string_view platform) {
  auto context = app.state<AppContext>();
  // Without a registered AppContext the configuration is built afresh, so the answer still has a
  // version and plugin list.
  const AppConfig config = context ? context->config : build_app_config();
  auto data_dir = app.app_data_dir();
  // A data directory that cannot be found fails the whole answer rather than leaving that field
  // out.
  if (!data_dir) return fail(data_dir.error());
  OrderedJson answer;
  answer["version"] = config.version;
  answer["platform"] = std::string(platform);
  answer["dataDirectory"] = path_text_lossy(*data_dir);
  // Always false in this answer, whatever the configuration holds.
  answer["development"] = false;
  // True only when the configuration's plugins contain an "updater" entry.
  answer["updaterConfigured"] = config.plugins.contains("updater");
  return answer;
}

void app_info_command(CommandCall call) {
  // The caller is checked before any state is read, so a non-launcher caller learns nothing about
  // the program.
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

}  // namespace quorvel
