#pragma once

// The application context as the shell takes it: the configured windows, the
// access table as a check and the embedded pages as the local app.

#include <memory>

#include "config/app_config.h"
#include "platform/shell.h"

namespace quorvel {

std::vector<WindowSpec> window_specs(const AppConfig& config);
// The callbacks keep `context` alive for as long as the shell holds them.
ShellContent shell_content(std::shared_ptr<const AppContext> context);

}  // namespace quorvel
