#include "private_dirs.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::gtk::testing {
namespace {

namespace fs = std::filesystem;

fs::path make_dir(const fs::path& base, const char* name) {
  std::string pattern = (base / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    std::perror(("mkdtemp in " + base.string()).c_str());
    std::exit(1);
  }
  return pattern;
}

void point(const char* name, const fs::path& place) {
  fs::create_directories(place);
  ::setenv(name, place.c_str(), 1);
}

// The processes whose parent is this one: descendants that lost their own
// parent are handed here, as to the subreaper.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the command may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == self) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

// Reaps every descendant handed here; those still running after `limit` are killed.
void reap_descendants(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended > 0) continue;
    if (ended < 0 && errno == ECHILD) return;
    if (std::chrono::steady_clock::now() > deadline) {
      for (pid_t child : children()) ::kill(child, SIGKILL);
      while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

volatile pid_t program_pid = 0;

}  // namespace

void run_in_private_dirs() {
  const fs::path root = make_dir(fs::temp_directory_path(), "quorvel-window-test");
  // Socket paths are short (108 bytes): the runtime folder stays near the root
  // of the file system even when the temporary folder lies deep in a build tree.
  const fs::path runtime = make_dir("/tmp", "quorvel-run");
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  point("HOME", root / "home");
  point("XDG_DATA_HOME", root / "home" / ".local" / "share");
  point("XDG_CONFIG_HOME", root / "home" / ".config");
  point("XDG_CACHE_HOME", root / "home" / ".cache");
  point("XDG_STATE_HOME", root / "home" / ".local" / "state");
  point("TMPDIR", root / "tmp");

  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t program = ::fork();
  if (program < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (program == 0) {
    // Ends with the process that keeps its folders.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    return;
  }
  // A signal that would end the waiting process goes to the program instead,
  // which ends and is then waited for like any other end.
  program_pid = program;
  struct sigaction forward {};
  forward.sa_handler = [](int sig) { ::kill(program_pid, sig); };
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &forward, nullptr);
  int status = 0;
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  reap_descendants(std::chrono::seconds(60));
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::remove_all(runtime, ignored);
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace quorvel::gtk::testing
