#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os_error.h"

extern char** environ;

namespace quorvel {

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    (void)kill();
    (void)wait();
  }
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess dropped(std::move(*this));
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    status_ = other.status_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
  }
  return *this;
}

namespace {

ExitStatus decode_status(int status) {
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

std::vector<std::string> child_environment(const ChildSpec& spec) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const auto edited = [&](std::string_view key) { return key == name; };
    if (std::ranges::any_of(spec.env_remove, edited)) continue;
    if (std::ranges::any_of(spec.env_set, [&](const auto& kv) { return edited(kv.first); })) continue;
    env.emplace_back(text);
  }
  for (const auto& [key, value] : spec.env_set) env.push_back(key + "=" + value);
  return env;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (reaped_) return std::optional(status_);
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return fail(os_error_text(errno));
  if (done == 0) return std::optional<ExitStatus>();
  reaped_ = true;
  status_ = decode_status(status);
  return std::optional(status_);
}

Status ChildProcess::kill() {
  // A reaped pid may already belong to another process.
  if (reaped_ || pid_ <= 0) return {};
  if (::kill(pid_, SIGKILL) != 0) return fail(os_error_text(errno));
  return {};
}

Result<ExitStatus> ChildProcess::wait() {
  if (reaped_) return status_;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return fail(os_error_text(errno));
  reaped_ = true;
  status_ = decode_status(status);
  return status_;
}

Result<ChildProcess> spawn_child(const ChildSpec& spec) {
  UniqueFd stdin_read, stdin_write, stdout_read, stdout_write;
  if (spec.stdin_mode == ChildStdio::pipe) {
    auto p = make_pipe();
    if (!p) return fail(p.error());
    std::tie(stdin_read, stdin_write) = std::move(*p);
  }
  if (spec.stdout_mode == ChildStdio::pipe) {
    auto p = make_pipe();
    if (!p) return fail(p.error());
    std::tie(stdout_read, stdout_write) = std::move(*p);
  }

  SpawnActions spawn;
  int rc = 0;
  const auto add = [&rc](int result) {
    if (rc == 0) rc = result;
  };
  if (stdin_read) {
    add(posix_spawn_file_actions_adddup2(&spawn.actions, stdin_read.get(), 0));
  } else {
    add(posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0));
  }
  if (stdout_write) {
    add(posix_spawn_file_actions_adddup2(&spawn.actions, stdout_write.get(), 1));
  } else {
    add(posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0));
  }
  add(posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0));
  // Descriptors opened elsewhere without close-on-exec must not reach the child either.
  add(posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3));

  // The program ignores SIGPIPE and worker threads may block signals; the
  // child starts with the defaults.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  add(posix_spawnattr_setsigdefault(&spawn.attributes, &defaults));
  add(posix_spawnattr_setsigmask(&spawn.attributes, &empty));
  // A Ctrl-C in a terminal signals the whole foreground process group. In a
  // group of its own the child is not interrupted with the program; the
  // program alone decides when it ends (the bridge, say, after its shutdown line).
  add(posix_spawnattr_setpgroup(&spawn.attributes, 0));
  add(posix_spawnattr_setflags(&spawn.attributes,
                               POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
  if (rc != 0) return fail(os_error_text(rc));

  const std::string program = spec.program.string();
  std::vector<std::string> args{program};
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));
  return ChildProcess(pid, std::move(stdin_write), std::move(stdout_read));
}

std::string exit_status_text(const ExitStatus& status) {
  if (status.code) return "exit status: " + std::to_string(*status.code);
  if (status.signal) {
    std::string text = "signal: " + std::to_string(*status.signal);
    if (const char* name = sigabbrev_np(*status.signal)) text += std::string(" (SIG") + name + ")";
    return text;
  }
  return "exit status: unknown";
}

}  // namespace quorvel
