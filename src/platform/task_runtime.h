#pragma once

// The program's task runtime: a fixed pool of workers for command tasks and a
// bounded pool of threads for blocking jobs (file work, child waits, waits on
// the window). A task hands its job to the blocking pool and is resumed on a
// worker when the job ends, so no worker ever sits waiting. Jobs beyond the
// pool's bound wait in line without a thread; a blocking thread left idle
// ends after a while, so a burst of work leaves no threads behind.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace quorvel {

// How many blocking threads may run at once, and how long one waits for work
// before it ends.
struct BlockingPoolLimits {
  size_t max_threads = 64;
  std::chrono::milliseconds idle_end{10'000};
};

class TaskRuntime : public std::enable_shared_from_this<TaskRuntime> {
 public:
  explicit TaskRuntime(size_t workers = 0, BlockingPoolLimits limits = {});
  // May run on one of the runtime's own threads (a task or job that held the
  // last reference); that thread is then left to finish by itself.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Fire and forget on a worker. A task that throws is reported on standard
  // error; tasks answer their callers themselves.
  void spawn(std::function<void()> task);

  // Runs `job` on the blocking pool, then `resume` on a worker with its
  // result. A job that throws resumes with the description of that ending.
  template <class T>
  void run_blocking(std::function<Result<T>()> job, std::function<void(Result<T>)> resume) {
    auto shared_job = std::make_shared<std::function<Result<T>()>>(std::move(job));
    auto shared_resume = std::make_shared<std::function<void(Result<T>)>>(std::move(resume));
    // The job holds the pool's state rather than the runtime, which may be
    // gone by the time the job ends.
    auto start = spawn_blocking_on(core_, [core = core_, shared_job, shared_resume] {
      Result<T> result = run_guarded<T>(*shared_job);
      auto boxed = std::make_shared<Result<T>>(std::move(result));
      spawn_on(*core, [shared_resume, boxed] { (*shared_resume)(std::move(*boxed)); });
    });
    if (!start) {
      Result<T> failed = fail(start.error());
      auto boxed = std::make_shared<Result<T>>(std::move(failed));
      spawn([shared_resume, boxed] { (*shared_resume)(std::move(*boxed)); });
    }
  }

  // Starts `job` on a blocking thread, or queues it for the next one that is
  // free; fails with a text when the pool has no thread and none can be started.
  Status spawn_blocking(std::function<void()> job);

  // Waits until no task or job is queued or running (tests and shutdown).
  void wait_idle();

  // Blocking threads alive now, busy or idle.
  size_t blocking_threads() const;

 private:
  struct Core;

  template <class T>
  static Result<T> run_guarded(std::function<Result<T>()>& job) {
    try {
      return job();
    } catch (const std::exception& error) {
      return fail(std::string("blocking job failed: ") + error.what());
    } catch (...) {
      return fail("blocking job failed: unknown fault");
    }
  }

  static void spawn_on(Core& core, std::function<void()> task);
  static Status spawn_blocking_on(const std::shared_ptr<Core>& core, std::function<void()> job);
  static void worker_loop(const std::shared_ptr<Core>& core);
  static void blocking_loop(const std::shared_ptr<Core>& core);

  std::shared_ptr<Core> core_;
};

}  // namespace quorvel
