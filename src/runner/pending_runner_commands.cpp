#include "main/command_bodies.h"
#include "main/pending_command.h"

namespace quorvel {}  // namespace quorvel
