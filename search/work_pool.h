// The run's worker threads, one pool of them for the whole scan: started
// once, at the first work that can use them, never more than the threads
// the scan runs on beside its own, and shared by the two shapes of work
// the scan hands out: the files searched ahead of their turn and the parts
// of a large file searched at its turn.
//
// The pool serves its jobs in order, the one served last first.  A job
// hands out tasks: a worker asks the first job for tasks, and the next only
// when the first has none; after any task it asks the first again.  When
// no job has a task for it, the worker parks in the pool.  A job that has
// new tasks wakes parked workers through the pool.  So a worker sleeps in
// one place only, is woken only when there is a task for it, and does the
// tasks of the large file at its turn before the files ahead of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "search/wake_word.h"

namespace kovlat {

class WorkPool {
 public:
  class Job {
   public:
    /// Does one or more of the job's tasks on worker `worker` (0 up to the
    /// pool's workers); false when it had none for it.
    virtual bool run_tasks(unsigned worker) = 0;

   protected:
    ~Job() = default;
  };

  /// A pool of up to `workers` threads, none started yet.
  explicit WorkPool(unsigned workers) : wanted_(workers) {}
  /// Stops the workers: no job may be served any longer.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  /// Starts the workers, at the first call only: as many as the system
  /// gives, each with a small stack.  The number started.
  unsigned start();
  /// The workers started; 0 before start().
  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  /// The workers serve `job` from now on, before the jobs served so far;
  /// the parked ones are woken only when `wake`.
  void serve(Job& job, bool wake);
  /// No worker serves `job` from now on; returns once none is in a task
  /// of it.
  void leave(Job& job);

  /// The job served has tasks: one parked worker is woken (a worker that
  /// is about to park looks again instead), or all of them.  Cheap when
  /// none is parked: no call to the system.  A job that serves only its
  /// first `served` workers wakes one of them: where the pool has more,
  /// all are woken, since the one wake could be taken by a worker that has
  /// no task of that job, and that parks again.
  void wake_one(unsigned served) { wake(served < workers()); }
  void wake_all() { wake(true); }
  /// The job served may have tasks: a worker that is about to park looks
  /// again, but none is woken.
  void nudge() { wakes_.fetch_add(1, std::memory_order_seq_cst); }

 private:
  void wake(bool all);
  void run(unsigned worker);
  bool enter(unsigned worker, std::size_t k, Job*& job);
  void park(unsigned worker, std::uint32_t seen);
  bool inside(const Job& job) const;
  void publish(std::vector<Job*> jobs);
  void entered(unsigned worker, Job* job);

  // The jobs served, the first one first: a list that never changes once
  // published, replaced whole under the lock by serve and leave.  A worker
  // finds its next job without the lock: a worker that held it and waited
  // for a processor would keep every other worker from its next task.
  struct Jobs {
    std::vector<Job*> served;
  };
  unsigned wanted_;
  std::mutex mutex_;
  std::condition_variable left_;  // a worker left a job
  std::vector<std::unique_ptr<const Jobs>> lists_;  // every list published, the last one current
  std::atomic<const Jobs*> jobs_{nullptr};
  // The job each worker is in a task of, or nullptr.
  std::unique_ptr<std::atomic<Job*>[]> in_;
  std::atomic<unsigned> leaving_{0};  // threads in leave(), waiting for workers to leave a job
  std::atomic<bool> stopping_{false};
  bool started_ = false;
  // Moves on at each wake: a worker that is about to park sleeps only
  // while it has not moved since the worker last asked for a task, and the
  // pool does not stop.
  std::atomic<std::uint32_t> wakes_{0};
  WakeWord parked_;
  std::vector<std::int64_t> threads_;  // as the platform names them
};

}  // namespace kovlat
