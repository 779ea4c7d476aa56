#pragma once

#include "platform/shell.h"

namespace quorvel {

// Closes `service-login`, `studio` and `studio-dev`, in this order, each only
// if it exists; stops at the first failure. Kept for runner_close_login until
// the service views' own close is shared.
Status close_runner_service_views(App& app);

}  // namespace quorvel
