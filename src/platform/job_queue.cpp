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

// Guarded by the state's mutex.
struct JobQueue::Slot {
  std::optional<Job> job;
  bool given_up = false;
  // Set when the queue was closed before the job came: it is refused with this.
  std::optional<std::string> refused;
};

struct JobQueue::State {
  mutable std::mutex mutex;
  // For the queue's thread: the front of the line can move.
  std::condition_variable work;
  // For those waiting on the queue: a job ended or the line emptied.
  std::condition_variable changed;
  std::deque<std::shared_ptr<Slot>> line;
  bool running = false;
  bool thread_alive = false;
  // The queue object is gone: the thread ends once the line is empty.
  bool retired = false;
  // Set by close: what waits is refused.
  std::optional<std::string> closed;
  // Set by stop or close: what comes later is refused.
  std::optional<std::string> stopped;
  // Jobs ended so far: what a wait for the queue to empty sees move.
  uint64_t ended = 0;

  bool busy() const { return running || !line.empty(); }
};

namespace {

// The queue whose job this thread is running: a queue's jobs run only on its
// own thread, one at a time.
thread_local const void* running_queue = nullptr;

void refuse(JobQueue::Job& job, std::string why) {
  if (!job.refuse) return;
  try {
    job.refuse(std::move(why));
  } catch (...) {
    std::fprintf(stderr, "refusing a queued job failed\n");
  }
}

}  // namespace

class JobQueueRunner {
 public:
  using State = JobQueue::State;

  static void run_jobs(const std::shared_ptr<State>& state) {
    running_queue = state.get();
    for (;;) {
      JobQueue::Job job;
      {
        std::unique_lock lock(state->mutex);
        // Woken again now and then: a wake-up the thread library loses (glibc's
        // bug 25847) delays the line without stranding it.
        while (!state->work.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return state->retired || front_ready(*state); })) {
        }
        while (!state->line.empty() && state->line.front()->given_up) {
          state->line.pop_front();
          if (state->line.empty()) state->changed.notify_all();
        }
        if (state->line.empty()) {
          if (!state->retired) continue;
          state->thread_alive = false;
          state->changed.notify_all();
          return;
        }
        if (!state->line.front()->job) continue;
        job = std::move(*state->line.front()->job);
        state->line.pop_front();
        state->running = true;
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
      std::lock_guard lock(state->mutex);
      state->running = false;
      ++state->ended;
      state->changed.notify_all();
    }
  }

  static bool front_ready(const State& state) {
    if (state.line.empty()) return false;
    const auto& front = *state.line.front();
    return front.given_up || front.job.has_value();
  }

  // Called with the lock held. A thread that cannot start leaves the place
  // refused; the next place tries again.
  static std::optional<std::string> ensure_thread(const std::shared_ptr<State>& state) {
    if (state->thread_alive) return std::nullopt;
    try {
      std::thread([state] { run_jobs(state); }).detach();
    } catch (const std::exception& error) {
      return std::string("Unable to start a thread: ") + error.what();
    }
    state->thread_alive = true;
    return std::nullopt;
  }
};

JobQueue::Place::Place(std::shared_ptr<State> state, std::shared_ptr<Slot> slot)
    : state_(std::move(state)), slot_(std::move(slot)) {}

JobQueue::Place& JobQueue::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    give_up();
    state_ = std::move(other.state_);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

JobQueue::Place::~Place() { give_up(); }

void JobQueue::Place::give_up() {
  if (!slot_) return;
  {
    std::lock_guard lock(state_->mutex);
    slot_->given_up = true;
  }
  state_->work.notify_all();
  slot_.reset();
  state_.reset();
}

void JobQueue::Place::fill(Job job) {
  if (!slot_) return refuse(job, "Job queue place was already used");
  std::optional<std::string> refused;
  {
    std::lock_guard lock(state_->mutex);
    if (slot_->refused) {
      refused = slot_->refused;
    } else {
      slot_->job = std::move(job);
    }
  }
  state_->work.notify_all();
  slot_.reset();
  state_.reset();
  if (refused) refuse(job, std::move(*refused));
}

JobQueue::JobQueue() : state_(std::make_shared<State>()) {}

JobQueue::~JobQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->retired = true;
  }
  state_->work.notify_all();
}

JobQueue::Place JobQueue::reserve() {
  auto slot = std::make_shared<Slot>();
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) {
    slot->refused = state_->stopped;
  } else if (auto failed = JobQueueRunner::ensure_thread(state_)) {
    slot->refused = std::move(failed);
  } else {
    state_->line.push_back(slot);
  }
  return Place(state_, std::move(slot));
}

void JobQueue::submit(Job job) { reserve().fill(std::move(job)); }

bool JobQueue::running_here() const { return running_queue == state_.get(); }

void JobQueue::close(std::string why) {
  std::vector<Job> refused;
  std::string reason;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->stopped) state_->stopped = std::move(why);
    if (!state_->closed) state_->closed = state_->stopped;
    reason = *state_->closed;
    for (auto& slot : state_->line) {
      if (slot->given_up) continue;
      if (slot->job) {
        refused.push_back(std::move(*slot->job));
        slot->job.reset();
      } else {
        slot->refused = reason;
      }
      slot->given_up = true;
    }
    state_->line.clear();
    state_->changed.notify_all();
  }
  state_->work.notify_all();
  for (auto& job : refused) refuse(job, reason);
}

void JobQueue::stop(std::string why) {
  std::lock_guard lock(state_->mutex);
  if (!state_->stopped) state_->stopped = std::move(why);
}

bool JobQueue::stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped.has_value();
}

bool JobQueue::wait_empty(std::chrono::milliseconds stall) {
  if (running_here()) return false;
  std::unique_lock lock(state_->mutex);
  while (state_->busy()) {
    const uint64_t seen = state_->ended;
    if (!state_->changed.wait_for(lock, stall, [&] { return !state_->busy() || state_->ended != seen; })) return false;
  }
  return true;
}

size_t JobQueue::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->line.size();
}

}  // namespace quorvel
