#pragma once

// Work that must run one piece at a time, in the order it came. A waiting job
// holds no thread: the queue runs its jobs on one thread of its own, started
// with its first job and kept until the queue is gone, so a call made now and
// then never pays for a new thread. Jobs are the only way into the line, so
// nothing ever sits on a thread waiting for its turn.
//
// A caller that has work to do before its job can be written takes its place
// in the line first: the line waits at that place until the job fills it, and
// moves on at once when the place is given up. Once closed, the queue refuses
// everything still waiting and all that comes later, and lets the job that is
// running finish. Once stopped, it refuses all that comes later and still
// runs what is waiting.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class JobQueue {
  struct State;
  struct Slot;
  friend class JobQueueRunner;

 public:
  struct Job {
    std::function<void()> run;
    // Called instead of `run`, with the reason, when the job will never run.
    std::function<void(std::string)> refuse;
  };

  // A place in the line. Dropped unfilled, it is given up.
  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept = default;
    Place& operator=(Place&& other) noexcept;
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // The job runs when the line reaches this place, or is refused at once
    // when the queue was closed meanwhile. A place is filled once.
    void fill(Job job);
    // The line no longer waits here.
    void give_up();

   private:
    friend class JobQueue;
    Place(std::shared_ptr<State> state, std::shared_ptr<Slot> slot);
    std::shared_ptr<State> state_;
    std::shared_ptr<Slot> slot_;
  };

  JobQueue();
  // The queue's thread keeps what it needs: what is in line still runs, then
  // the thread ends.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // A place at the end of the line.
  Place reserve();
  // Runs `job.run` after everything queued before it, on the queue's thread.
  // A job that throws is reported on standard error and the next one starts.
  void submit(Job job);

  // Whether the calling thread is running one of this queue's jobs.
  bool running_here() const;

  // Refuses every waiting job, every place not yet filled and every later
  // job with `why`. Does not wait for the job that is running.
  void close(std::string why);

  // Refuses every later job with `why`; those already waiting still run.
  void stop(std::string why);
  // Whether the queue was stopped or closed.
  bool stopped() const;
  // Waits until no job runs or waits, and answers true. Gives up, answering
  // false, once `stall` has passed without a job ending, or at once when
  // called from inside one.
  bool wait_empty(std::chrono::milliseconds stall);

  // Jobs and places waiting, not counting the job running.
  size_t waiting() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvel
