#include "platform/process_end.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/child_process.h"
#include "platform/updater.h"

namespace quorvel {
namespace {

// More than the program ever runs at once (the bridge and an install).
constexpr size_t kGroupMarks = 64;
constexpr size_t kFileMarks = 4;

enum FileMarkState : int { kFree, kWriting, kMarked };

struct FileMark {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

// Static storage, never destroyed: read by an ending that may come at any time.
std::array<std::atomic<pid_t>, kGroupMarks> group_marks{};
std::array<FileMark, kFileMarks> file_marks{};
// Set before the marks are read; each change of a mark looks at it after
// making the change (both sequentially consistent), so a group whose number
// the ending may still use is never collected, and a path being read is never
// written over.
std::atomic<bool> ending_at_once{false};

}  // namespace

void end_process(int status) {
  end_child_processes();
  remove_unfinished_update_files();
  std::fflush(nullptr);
  std::_Exit(status);
}

void end_process_at_once(int status) {
  ending_at_once.store(true);
  for (const auto& mark : group_marks) {
    const pid_t group = mark.load();
    if (group <= 0) continue;
    ::kill(-group, SIGKILL);
    ::kill(group, SIGKILL);
  }
  for (const auto& mark : file_marks) {
    if (mark.state.load() == kMarked) ::unlink(mark.path);
  }
  ::_exit(status);
}

void mark_child_group(pid_t group) {
  for (auto& mark : group_marks) {
    pid_t free = 0;
    if (mark.compare_exchange_strong(free, group)) return;
  }
}

bool unmark_child_group(pid_t group) {
  // Once the ending has begun, the mark stays for it to read.
  if (ending_at_once.load()) return false;
  for (auto& mark : group_marks) {
    pid_t marked = group;
    if (!mark.compare_exchange_strong(marked, 0)) continue;
    if (!ending_at_once.load()) return true;
    // It began meanwhile, and may not have read this mark yet.
    pid_t free = 0;
    mark.compare_exchange_strong(free, group);
    return false;
  }
  return !ending_at_once.load();
}

void mark_unfinished_file(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= PATH_MAX) return;
  for (auto& mark : file_marks) {
    int free = kFree;
    if (!mark.state.compare_exchange_strong(free, kWriting)) continue;
    if (ending_at_once.load()) {
      mark.state.store(kFree);
      return;
    }
    std::memcpy(mark.path, path, length + 1);
    mark.state.store(kMarked);
    return;
  }
}

void unmark_unfinished_file(const char* path) {
  for (auto& mark : file_marks) {
    if (mark.state.load() == kMarked && std::strcmp(mark.path, path) == 0) {
      mark.state.store(kFree);
      return;
    }
  }
}

}  // namespace quorvel
