#pragma once

// Work that must run one piece at a time, in the order it came. A waiting job
// holds no thread: the queue runs its jobs on one thread of its own, started
// when work arrives and ended when the queue runs dry. Jobs are the only way
// into the line, so nothing ever sits on a thread waiting for its turn. Once
// closed, the queue refuses everything still waiting and all that comes
// later, and lets the job that is running finish. Once stopped, it refuses
// all that comes later and still runs what is waiting.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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

  JobQueue();
  // The queue's thread keeps what it needs; a job that is running finishes.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Runs `job.run` after everything queued before it, on the queue's thread.
  // A job that throws is reported on standard error and the next one starts.
  void submit(Job job);

  // Whether the calling thread is running one of this queue's jobs.
  bool running_here() const;

  // Refuses every waiting job, and every later one, with `why`; then waits
  // until the job that is running has ended (unless called from inside it).
  void close(std::string why);

  // Refuses every later job with `why`; those already waiting still run.
  void stop(std::string why);
  // Whether the queue was stopped or closed.
  bool stopped() const;
  // Waits until no job runs or waits, and answers true. Gives up, answering
  // false, once `stall` has passed without a job ending, or at once when
  // called from inside one.
  bool wait_empty(std::chrono::milliseconds stall);

  // Jobs waiting, not counting the one running.
  size_t waiting() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvel
