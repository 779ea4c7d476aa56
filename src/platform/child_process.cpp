#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/child_start.h"
#include "platform/os_error.h"
#include "platform/process_end.h"

extern char** environ;

namespace quorvel {
namespace {

// The children started and not yet collected. A pid is taken out only by the
// thread that collects it, under the lock, so a pid signalled under the lock
// is still ours (a zombie at worst) and never a stranger's.
struct ChildRegistry {
  std::mutex mutex;
  std::vector<pid_t> running;
  bool ending = false;
};

ChildRegistry& registry() {
  // Never destroyed: a child may be collected while static objects are torn down.
  static auto* children = new ChildRegistry;
  return *children;
}

bool no_child_running() {
  auto& children = registry();
  std::lock_guard lock(children.mutex);
  return children.running.empty();
}

// Linux sends a child its parent-death signal when the *thread* that started
// it ends, not the process. So every child is started from one spawner
// thread, which lives as long as any child it started runs. It stays between
// starts, since a thread made and joined per start costs about as much as the
// start itself; only after a long time without a start or a running child
// does it end, so that an idle program does not keep it for nothing.
class SpawnerThread {
 public:
  static constexpr std::chrono::seconds kIdle{60};
  using Job = std::function<void(StartWatch&)>;

  // Runs `job` on the spawner thread, starting it if needed; returns when the
  // job is done. Meanwhile it sees that a start it makes is not left stopped.
  void run(const Job& job) {
    std::lock_guard one_at_a_time(callers_);
    std::unique_lock lock(mutex_);
    if (!serving_) {
      // One that retired has let go of the lock and has only its return left.
      if (thread_.joinable()) thread_.join();
      thread_ = std::thread([this] { serve(); });
      serving_ = true;
    }
    job_ = &job;
    changed_.notify_all();
    while (!changed_.wait_for(lock, kWatchEvery, [this] { return job_ == nullptr; })) {
      lock.unlock();
      watch_.continue_if_stopped();
      lock.lock();
    }
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!changed_.wait_for(lock, kIdle, [this] { return job_ != nullptr; })) {
        // Only this thread starts children, so none starts meanwhile.
        if (!no_child_running()) continue;
        serving_ = false;
        return;
      }
      // Not under the lock, which the caller takes to watch the start.
      const Job* job = job_;
      lock.unlock();
      (*job)(watch_);
      lock.lock();
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex callers_;
  // Taken before the registry's lock, never after it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool serving_ = false;
  const Job* job_ = nullptr;
  StartWatch watch_;
  static constexpr std::chrono::milliseconds kWatchEvery{5};
};

SpawnerThread& spawner_thread() {
  // Never destroyed: a child may be collected while static objects are torn down.
  static auto* thread = new SpawnerThread;
  return *thread;
}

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

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Stands for "the program is ending" among the errno values of a failed start.
constexpr int kEnding = -1;

// On the spawner thread: starts the child and puts it on the list. Returns
// the pid or an errno (or kEnding).
std::expected<pid_t, int> start_listed_child(const ChildLaunch& launch, StartWatch& watch) {
  auto& children = registry();
  {
    std::lock_guard lock(children.mutex);
    if (children.ending) return std::unexpected(kEnding);
    // Room first: once started, the child must get onto the list. Only this
    // thread adds to it, so the room is still there afterwards.
    children.running.reserve(children.running.size() + 1);
  }
  // Not under the lock: the program's end must not wait for an exec (of a
  // program on a disk that does not answer, say).
  auto started = start_child(launch, watch);
  if (!started) return started;
  std::lock_guard lock(children.mutex);
  if (children.ending) {
    // The end came meanwhile and did not see this child.
    (void)::kill(-*started, SIGKILL);
    (void)::kill(*started, SIGKILL);
    while (::waitpid(*started, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(kEnding);
  }
  children.running.push_back(*started);
  mark_child_group(*started);
  return started;
}

}  // namespace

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

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (reaped_) return std::optional(status_);
  {
    auto& children = registry();
    std::lock_guard lock(children.mutex);
    // Asked first without collecting: the pid must stay ours while the
    // program's last way out may still signal its group.
    siginfo_t info{};
    int asked;
    do {
      asked = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (asked < 0 && errno == EINTR);
    if (asked < 0) return fail(os_error_text(errno));
    if (info.si_pid == 0) return std::optional<ExitStatus>();
    // What the child started in its group ends with it, as when it is
    // killed. Until the child is reaped, the group's number cannot pass to
    // another process.
    (void)::kill(-pid_, SIGKILL);
    if (!unmark_child_group(pid_)) return std::optional<ExitStatus>();
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return fail(os_error_text(errno));
    std::erase(children.running, pid_);
    reaped_ = true;
    status_ = decode_status(status);
  }
  return std::optional(status_);
}

Status ChildProcess::kill() {
  // A reaped pid may already belong to another process.
  if (reaped_ || pid_ <= 0) return {};
  // What the child started in its group ends with it. The group may be gone
  // (or the child may have left it); the child itself is signalled either way.
  (void)::kill(-pid_, SIGKILL);
  if (::kill(pid_, SIGKILL) != 0) return fail(os_error_text(errno));
  return {};
}

Result<ExitStatus> ChildProcess::wait() {
  if (reaped_) return status_;
  // Waits without collecting, so that the pid stays ours until the registry lets it go.
  siginfo_t info{};
  int waited;
  do {
    waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return fail(os_error_text(errno));
  auto collected = try_wait();
  if (!collected) return fail(collected.error());
  if (!*collected) return fail(os_error_text(ECHILD));
  return **collected;
}

namespace {

// The caller passes the system's text on unchanged (a page shows it as it
// is), so the program it was about is named on standard error.
std::unexpected<std::string> unable_to_start(const std::string& program, std::string text) {
  std::fprintf(stderr, "Quorvel: unable to start %s: %s\n", program.c_str(), text.c_str());
  return std::unexpected(std::move(text));
}

}  // namespace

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

  const ChildLaunch launch{program.c_str(),
                           argv.data(),
                           envp.data(),
                           stdin_read ? stdin_read.get() : -1,
                           stdout_write ? stdout_write.get() : -1,
                           ::getpid()};
  std::expected<pid_t, int> started = std::unexpected(0);
  const SpawnerThread::Job job = [&](StartWatch& watch) {
    try {
      started = start_listed_child(launch, watch);
    } catch (const std::bad_alloc&) {
      started = std::unexpected(ENOMEM);
    }
  };
  try {
    spawner_thread().run(job);
  } catch (const std::system_error& error) {
    return unable_to_start(program, os_error_text(error.code()));
  }
  if (!started) {
    if (started.error() == kEnding) return fail("the program is ending; no process starts now");
    return unable_to_start(program, os_error_text(started.error()));
  }
  return ChildProcess(*started, std::move(stdin_write), std::move(stdout_read));
}

void end_child_processes() {
  auto& children = registry();
  std::lock_guard lock(children.mutex);
  children.ending = true;
  for (const pid_t pid : children.running) {
    (void)::kill(-pid, SIGKILL);
    (void)::kill(pid, SIGKILL);
  }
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
