#pragma once

// Work that must run one piece at a time, in the order it came. A waiting job
// holds no thread: the queue runs its jobs on one thread of its own, started
// when work arrives and ended when the queue runs dry. A thread that is
// already busy with work of its own can instead wait for its turn in the same
// line. Once closed, the queue refuses everything still waiting and all that
// comes later, and lets the job that is running finish. Once stopped, it
// refuses all that comes later and still runs what is waiting.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"

namespace quorvel {

class JobQueue {
  struct State;
  friend class JobQueueRunner;

 public:
  struct Job {
    std::function<void()> run;
    // Called instead of `run`, with the reason, when the job will never run.
    std::function<void(std::string)> refuse;
  };

  // Held while the calling thread has the queue to itself; the next job
  // starts when it is released.
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    ~Turn();

   private:
    friend class JobQueue;
    explicit Turn(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Empty when the turn was granted inside one already held.
    std::shared_ptr<State> state_;
  };

  JobQueue();
  // The queue's thread keeps what it needs; a job that is running finishes.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Runs `job.run` after everything queued before it, on the queue's thread.
  // A job that throws is reported on standard error and the next one starts.
  void submit(Job job);

  // Waits for the calling thread's turn. Inside a job of this queue, or while
  // this thread already holds a turn, the turn is granted at once.
  Result<Turn> wait_turn();

  // Refuses every waiting job and turn, and every later one, with `why`; then
  // waits until the job or turn that is running has ended (unless called from
  // inside it).
  void close(std::string why);

  // Refuses every later job and turn with `why`; those already waiting still
  // get their turn.
  void stop(std::string why);
  // Whether the queue was stopped or closed.
  bool stopped() const;
  // Waits until no job or turn runs or waits, and answers true. Gives up,
  // answering false, once `stall` has passed without any of them ending, or at
  // once when called from inside one.
  bool wait_empty(std::chrono::milliseconds stall);

  // Jobs and turns waiting, not counting the one running.
  size_t waiting() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvel
