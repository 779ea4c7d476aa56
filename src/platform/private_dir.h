#pragma once

#include <filesystem>

#include "platform/result.h"

namespace quorvel {

// Creates `dir` and each missing parent with mode 0700 (as the XDG base
// directory rules ask of a missing base directory). An existing directory is
// accepted with its mode unchanged; a path that is not a directory fails with
// "Not a directory (os error 20)".
Status create_private_dir(const std::filesystem::path& dir);

}  // namespace quorvel
