// Compiled as part of src/config (by the floor_check test): it reaches a
// header of src/runner, a higher floor, by a relative path that leaves its
// folder, which the compiler would find without the floor's search
// directories, so it must be refused before it compiles.
#include "config/app_config.h"
#include "../../src/runner/identifier_rules.h"
