#include "platform/task_runtime.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <system_error>

namespace quorvel {

// Everything the threads touch. Each thread holds its own reference, so the
// state outlives a runtime released from one of its own threads.
struct TaskRuntime::Core {
  explicit Core(BlockingPoolLimits pool) : limits(pool) {}
  const BlockingPoolLimits limits;
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable blocking_ready;
  std::condition_variable idle;
  std::deque<std::function<void()>> tasks;
  std::deque<std::function<void()>> jobs;
  std::vector<std::thread> workers;
  // A thread that ends for idleness takes itself out and detaches.
  std::map<std::thread::id, std::thread> blocking_threads;
  size_t idle_blocking = 0;
  size_t busy = 0;
  bool stopping = false;

  void finished_one() {
    std::lock_guard hold(mutex);
    if (--busy == 0) idle.notify_all();
  }
};

namespace {

// A waiting thread re-checks its queue at least this often, so that a wake-up
// the thread library loses (glibc's condition variable can lose a signal, its
// bug 25847, likelier with many waiters) delays work without stranding it.
constexpr auto kRecheck = std::chrono::seconds(1);

void join_or_leave(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace

TaskRuntime::TaskRuntime(size_t workers, BlockingPoolLimits limits) : core_(std::make_shared<Core>(limits)) {
  if (workers == 0) workers = std::max<size_t>(2, std::thread::hardware_concurrency());
  std::lock_guard hold(core_->mutex);
  for (size_t i = 0; i < workers; ++i) core_->workers.emplace_back([core = core_] { worker_loop(core); });
}

TaskRuntime::~TaskRuntime() {
  std::vector<std::thread> workers;
  {
    std::lock_guard hold(core_->mutex);
    core_->stopping = true;
    workers = std::move(core_->workers);
  }
  core_->work_ready.notify_all();
  core_->blocking_ready.notify_all();
  for (auto& thread : workers) join_or_leave(thread);
  std::map<std::thread::id, std::thread> blocking;
  {
    std::lock_guard hold(core_->mutex);
    blocking = std::move(core_->blocking_threads);
    core_->blocking_threads.clear();
  }
  for (auto& [id, thread] : blocking) join_or_leave(thread);
}

void TaskRuntime::spawn(std::function<void()> task) { spawn_on(*core_, std::move(task)); }

void TaskRuntime::spawn_on(Core& core, std::function<void()> task) {
  {
    std::lock_guard hold(core.mutex);
    core.tasks.push_back(std::move(task));
    ++core.busy;
  }
  core.work_ready.notify_one();
}

Status TaskRuntime::spawn_blocking(std::function<void()> job) { return spawn_blocking_on(core_, std::move(job)); }

Status TaskRuntime::spawn_blocking_on(const std::shared_ptr<Core>& core, std::function<void()> job) {
  std::unique_lock hold(core->mutex);
  core->jobs.push_back(std::move(job));
  ++core->busy;
  if (core->idle_blocking >= core->jobs.size()) {
    hold.unlock();
    core->blocking_ready.notify_one();
    return {};
  }
  // At the bound the job waits in line; the next thread to finish takes it.
  if (core->blocking_threads.size() >= std::max<size_t>(1, core->limits.max_threads)) return {};
  try {
    std::thread thread([core] { blocking_loop(core); });
    // Once the runtime is stopping nobody will join it.
    if (core->stopping) {
      thread.detach();
    } else {
      const auto id = thread.get_id();
      core->blocking_threads.emplace(id, std::move(thread));
    }
  } catch (const std::exception& error) {
    // Threads that are running will come to it.
    if (!core->blocking_threads.empty()) return {};
    core->jobs.pop_back();
    if (--core->busy == 0) core->idle.notify_all();
    return fail(std::string("Unable to start a blocking thread: ") + error.what());
  }
  return {};
}

void TaskRuntime::wait_idle() {
  std::unique_lock hold(core_->mutex);
  core_->idle.wait(hold, [this] { return core_->busy == 0; });
}

size_t TaskRuntime::blocking_threads() const {
  std::lock_guard hold(core_->mutex);
  return core_->blocking_threads.size();
}

void TaskRuntime::worker_loop(const std::shared_ptr<Core>& core) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock hold(core->mutex);
      while (!core->work_ready.wait_for(hold, kRecheck, [&] { return core->stopping || !core->tasks.empty(); })) {
      }
      if (core->tasks.empty()) return;
      task = std::move(core->tasks.front());
      core->tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "task failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
    task = nullptr;
    core->finished_one();
  }
}

void TaskRuntime::blocking_loop(const std::shared_ptr<Core>& core) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock hold(core->mutex);
      ++core->idle_blocking;
      const auto has_work = [&] { return core->stopping || !core->jobs.empty(); };
      const auto give_up = std::chrono::steady_clock::now() + core->limits.idle_end;
      bool ready = has_work();
      while (!ready && std::chrono::steady_clock::now() < give_up) {
        const auto left = give_up - std::chrono::steady_clock::now();
        ready = core->blocking_ready.wait_for(hold, std::min<std::chrono::steady_clock::duration>(kRecheck, left),
                                              has_work);
      }
      --core->idle_blocking;
      if (!ready && !core->stopping) {
        // Idle for long enough: this thread ends, and the pool forgets it.
        auto self = core->blocking_threads.extract(std::this_thread::get_id());
        if (!self.empty()) self.mapped().detach();
        return;
      }
      if (core->jobs.empty()) return;
      job = std::move(core->jobs.front());
      core->jobs.pop_front();
    }
    try {
      job();
    } catch (...) {
      std::fprintf(stderr, "blocking job failed\n");
    }
    job = nullptr;
    core->finished_one();
  }
}

}  // namespace quorvel
