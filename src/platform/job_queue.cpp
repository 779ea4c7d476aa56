#include "platform/job_queue.h"

#include <algorithm>
#include <condition_variable>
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
  struct Waiter {
    bool granted = false;
    std::optional<std::string> refused;
  };
  // A job to run, or a thread waiting for its turn.
  struct Entry {
    Job job;
    std::shared_ptr<Waiter> waiter;
  };

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<Entry> waiting;
  // A job or a turn has the queue; nothing waits while it is free.
  bool busy = false;
  std::optional<std::string> closed;
  // Jobs and turns ended so far: what a wait for the queue to empty sees move.
  uint64_t ended = 0;
};

namespace {

// The queues whose job or turn this thread holds: work inside them must not
// wait behind itself.
thread_local std::vector<const void*> held_here;

bool holds(const void* queue) { return std::ranges::find(held_here, queue) != held_here.end(); }

void release_here(const void* queue) {
  if (auto found = std::ranges::find(held_here, queue); found != held_here.end()) held_here.erase(found);
}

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

  // Gives the queue to the next in line, or marks it free. Called with the
  // lock held by whoever had the queue. Jobs for which no thread can be
  // started are handed back to be refused outside the lock.
  static Refusals hand_over(const std::shared_ptr<State>& state) {
    Refusals unstartable;
    while (!state->waiting.empty()) {
      auto& front = state->waiting.front();
      if (front.waiter) {
        front.waiter->granted = true;
        state->waiting.pop_front();
        state->changed.notify_all();
        return unstartable;
      }
      try {
        // The thread takes the front job itself.
        std::thread([state] { run_jobs(state); }).detach();
        return unstartable;
      } catch (const std::exception& error) {
        unstartable.emplace_back(std::move(front.job), std::string("Unable to start a thread: ") + error.what());
        state->waiting.pop_front();
      }
    }
    state->busy = false;
    state->changed.notify_all();
    return unstartable;
  }

  static void run_jobs(const std::shared_ptr<State>& state) {
    for (bool first = true;; first = false) {
      JobQueue::Job job;
      {
        std::unique_lock lock(state->mutex);
        if (!first) {
          ++state->ended;
          state->changed.notify_all();
        }
        if (state->waiting.empty() || state->waiting.front().waiter) {
          auto refused = hand_over(state);
          lock.unlock();
          refuse_all(refused);
          return;
        }
        job = std::move(state->waiting.front().job);
        state->waiting.pop_front();
      }
      held_here.push_back(state.get());
      try {
        if (job.run) job.run();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "queued job failed: %s\n", error.what());
      } catch (...) {
        std::fprintf(stderr, "queued job failed\n");
      }
      release_here(state.get());
      // What the job holds (a reply it never answered, say) goes before the next one starts.
      job = {};
    }
  }
};

JobQueue::Turn::Turn(Turn&& other) noexcept : state_(std::move(other.state_)) {}

JobQueue::Turn& JobQueue::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    Turn released(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

JobQueue::Turn::~Turn() {
  if (!state_) return;
  release_here(state_.get());
  std::unique_lock lock(state_->mutex);
  ++state_->ended;
  auto refused = JobQueueRunner::hand_over(state_);
  lock.unlock();
  refuse_all(refused);
}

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
  state_->waiting.push_back({std::move(job), nullptr});
  if (state_->busy) return;
  state_->busy = true;
  auto refused = JobQueueRunner::hand_over(state_);
  lock.unlock();
  refuse_all(refused);
}

Result<JobQueue::Turn> JobQueue::wait_turn() {
  if (holds(state_.get())) return Turn();
  std::unique_lock lock(state_->mutex);
  if (state_->closed) return fail(*state_->closed);
  if (state_->busy) {
    auto waiter = std::make_shared<State::Waiter>();
    state_->waiting.push_back({{}, waiter});
    state_->changed.wait(lock, [&] { return waiter->granted || waiter->refused; });
    if (waiter->refused) return fail(*waiter->refused);
  } else {
    state_->busy = true;
  }
  held_here.push_back(state_.get());
  return Turn(state_);
}

void JobQueue::close(std::string why) {
  Refusals refused;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closed) state_->closed = std::move(why);
    for (auto& entry : state_->waiting) {
      if (entry.waiter) {
        entry.waiter->refused = *state_->closed;
      } else {
        refused.emplace_back(std::move(entry.job), *state_->closed);
      }
    }
    state_->waiting.clear();
    state_->changed.notify_all();
  }
  refuse_all(refused);
  if (holds(state_.get())) return;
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
  if (holds(state_.get())) return false;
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
