#include "platform/task_runtime.h"

#include <cstdio>
#include <exception>
#include <system_error>

namespace quorvel {

TaskRuntime::TaskRuntime(size_t workers) {
  if (workers == 0) workers = std::max<size_t>(2, std::thread::hardware_concurrency());
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard hold(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  blocking_ready_.notify_all();
  for (auto& t : workers_) t.join();
  for (auto& t : blocking_threads_) t.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard hold(mutex_);
    tasks_.push_back(std::move(task));
    ++busy_;
  }
  work_ready_.notify_one();
}

Status TaskRuntime::spawn_blocking(std::function<void()> job) {
  std::unique_lock hold(mutex_);
  jobs_.push_back(std::move(job));
  ++busy_;
  if (idle_blocking_ >= jobs_.size()) {
    hold.unlock();
    blocking_ready_.notify_one();
    return {};
  }
  try {
    blocking_threads_.emplace_back([this] { blocking_loop(); });
  } catch (const std::system_error& error) {
    jobs_.pop_back();
    --busy_;
    if (busy_ == 0) idle_.notify_all();
    return fail(std::string("Unable to start a blocking thread: ") + error.what());
  }
  return {};
}

void TaskRuntime::wait_idle() {
  std::unique_lock hold(mutex_);
  idle_.wait(hold, [this] { return busy_ == 0; });
}

void TaskRuntime::worker_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock hold(mutex_);
      work_ready_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "task failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
    task = nullptr;
    std::lock_guard hold(mutex_);
    if (--busy_ == 0) idle_.notify_all();
  }
}

void TaskRuntime::blocking_loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock hold(mutex_);
      ++idle_blocking_;
      blocking_ready_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      --idle_blocking_;
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      std::fprintf(stderr, "blocking job failed\n");
    }
    job = nullptr;
    std::lock_guard hold(mutex_);
    if (--busy_ == 0) idle_.notify_all();
  }
}

}  // namespace quorvel
