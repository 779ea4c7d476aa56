#include "platform/process_end.h"

#include <cstdio>
#include <cstdlib>

#include "platform/child_process.h"
#include "platform/updater.h"

namespace quorvel {

void end_process(int status) {
  end_child_processes();
  remove_unfinished_update_files();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace quorvel
