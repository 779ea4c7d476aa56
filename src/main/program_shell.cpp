#include "main/program_shell.h"

#include <string>

#include "config/embedded_assets.h"
#include "config/shell_content.h"
#include "main/dispatch_command.h"
#include "main/run_event.h"
#include "main/service_views.h"
#include "main/setup_app.h"
#include "main/update_lock.h"

namespace quorvel {

gtk::ShellBuilder program_shell_builder(std::shared_ptr<TaskRuntime> runtime) {
  gtk::ShellBuilder builder;
  builder.single_instance([](App& app) { on_second_instance(app); });
  builder.manage(std::make_shared<UpdateLock>());
  builder.manage(std::move(runtime));
  builder.manage(std::make_shared<ServiceScripts>(ServiceScripts{std::string(embedded_studio_init_script()),
                                                                 std::string(embedded_feedback_note_script()),
                                                                 std::string(embedded_lockup_svg())}));
  builder.invoke_handler([](CommandCall call) { return dispatch_command(std::move(call)) == Dispatch::handled; });
  builder.on_window_event([](Window& window, WindowEventKind kind) { relayout_service_views(window, kind); });
  builder.setup([](App& app) { return setup_app(app); });
  return builder;
}

Result<std::shared_ptr<gtk::GtkShell>> build_shell_for_context(gtk::ShellBuilder& builder, AppContext context,
                                                              gtk::ShellOptions options) {
  auto shared = std::make_shared<AppContext>(std::move(context));
  builder.manage(shared);
  return builder.build(shell_content(std::move(shared)), std::move(options));
}

}  // namespace quorvel
