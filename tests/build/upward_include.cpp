// Compiled as part of src/config (by the floor_check test): it includes a
// header of src/runner, a higher floor, so it must not compile.
#include "config/app_config.h"
#include "runner/runner_host.h"
