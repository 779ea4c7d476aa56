#include "platform/job_queue.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {

struct JobQueue::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> waiting;
  // A job has the queue; nothing waits while it is free.
  bool busy = false;
  std::optional<std::string> closed;
  // Jobs ended so far: what a wait for the queue to empty sees move.
  uint64_t ended = 0;
};

namespace {

// The queue whose job this thread is running: a queue's jobs run only on its
// own thread, one at a time.
thread_local const void* running_queue = nullptr;

using Refusals = std::vector<std::pair<JobQueue::Job, std::string>>;

void refuse_all(Refusals& refusals) {
  for (auto& [job, why] : refusals) {
    if (!job.refuse) continue;
    try {
      job.refuse(std::move(why));
    } catch (...) {
      std::fprintf(stderr, "refusing a queued job failed\n");
    }
  }
  refusals.clear();
}

}  // namespace

class JobQueueRunner {
 public:
  using State = JobQueue::State;

  // Starts a thread for the next job in line, or marks the queue free.
  // Called with the lock held by whoever had the queue. Jobs for which no
  // thread can be started are handed back to be refused outside the lock.
  static Refusals hand_over(const std::shared_ptr<State>& state) {
    Refusals unstartable;
    while (!state->waiting.empty()) {
      try {
        // The thread takes the front job itself.
        std::thread([state] { run_jobs(state); }).detach();
        return unstartable;
      } catch (const std::exception& error) {
        unstartable.emplace_back(std::move(state->waiting.front()),
                                 std::string("Unable to start a thread: ") + error.what());
        state->waiting.pop_front();
      }
    }
    state->busy = false;
    state->changed.notify_all();
    return unstartable;
  }

  static void run_jobs(const std::shared_ptr<State>& state) {
    running_queue = state.get();
    for (bool first = true;; first = false) {
      JobQueue::Job job;
      {
        std::unique_lock lock(state->mutex);
        if (!first) {
          ++state->ended;
          state->changed.notify_all();
        }
        if (state->waiting.empty()) {
          running_queue = nullptr;
          auto refused = hand_over(state);
          lock.unlock();
          refuse_all(refused);
          return;
        }
        job = std::move(state->waiting.front());
        state->waiting.pop_front();
      }
      try {
        if (job.run) job.run();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "queued job failed: %s\n", error.what());
      } catch (...) {
        std::fprintf(stderr, "queued job failed\n");
      }
      // What the job holds (a reply it never answered, say) goes before the next one starts.
      job = {};
    }
  }
};

JobQueue::JobQueue() : state_(std::make_shared<State>()) {}

JobQueue::~JobQueue() = default;

void JobQueue::submit(Job job) {
  std::unique_lock lock(state_->mutex);
  if (state_->closed) {
    std::string why = *state_->closed;
    lock.unlock();
    Refusals refused;
    refused.emplace_back(std::move(job), std::move(why));
    refuse_all(refused);
    return;
  }
  state_->waiting.push_back(std::move(job));
  if (state_->busy) return;
  state_->busy = true;
  auto refused = JobQueueRunner::hand_over(state_);
  lock.unlock();
  refuse_all(refused);
}

bool JobQueue::running_here() const { return running_queue == state_.get(); }

void JobQueue::close(std::string why) {
  Refusals refused;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closed) state_->closed = std::move(why);
    for (auto& job : state_->waiting) refused.emplace_back(std::move(job), *state_->closed);
    state_->waiting.clear();
    state_->changed.notify_all();
  }
  refuse_all(refused);
  if (running_here()) return;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->busy; });
}

void JobQueue::stop(std::string why) {
  std::lock_guard lock(state_->mutex);
  if (!state_->closed) state_->closed = std::move(why);
}

bool JobQueue::stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed.has_value();
}

bool JobQueue::wait_empty(std::chrono::milliseconds stall) {
  if (running_here()) return false;
  std::unique_lock lock(state_->mutex);
  while (state_->busy) {
    const uint64_t seen = state_->ended;
    if (!state_->changed.wait_for(lock, stall, [&] { return !state_->busy || state_->ended != seen; })) return false;
  }
  return true;
}

size_t JobQueue::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting.size();
}

}  // namespace quorvel
