// The run's worker threads, one pool of them for the whole scan: started
// once, at the first work that can use them, never more than the threads
// the scan runs on beside its own, and shared by the two shapes of work
// the scan hands out: the files searched ahead of their turn and the parts
// of a large file searched at its turn.
//
// The pool serves one job at a time.  A job is a share of work that the
// workers take part in: each worker that joins it runs its work() until
// that returns, which it does when the job lets its workers go (it is
// paused, done with its file, or stopping).  A worker whose job returned
// parks until a job is served again; one still inside the job before
// joins the one served now once it is done there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kovlat {

class WorkPool {
 public:
  class Job {
   public:
    /// Runs on worker `worker` (0 up to the pool's workers) until the job
    /// lets its workers go.
    virtual void work(unsigned worker) = 0;

   protected:
    ~Job() = default;
  };

  /// A pool of up to `workers` threads, none started yet.
  explicit WorkPool(unsigned workers) : wanted_(workers) {}
  /// Stops the workers: none may be inside a job any longer.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  /// Starts the workers, at the first call only: as many as the system
  /// gives, each with a small stack.  The number started.
  unsigned start();
  /// The workers started; 0 before start().
  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
  /// True when the system refused a thread that start() asked for.
  bool start_refused() const { return start_refused_; }

  /// The workers join `job` from now on, each as soon as it is free.
  void serve(Job& job);
  /// No worker joins `job` from now on; returns once none is inside it.
  /// The job must already let its workers go.
  void leave(Job& job);

 private:
  void run(unsigned worker);
  bool inside(const Job& job) const;

  unsigned wanted_;
  std::mutex mutex_;
  std::condition_variable served_;  // a job served, or stopping_
  std::condition_variable left_;    // a worker left a job
  Job* job_ = nullptr;
  std::uint64_t serving_ = 0;  // counts the serve() calls
  std::vector<Job*> in_;       // the job each worker is inside, or nullptr
  bool stopping_ = false;
  bool started_ = false;
  bool start_refused_ = false;
  std::vector<std::int64_t> threads_;  // as the platform names them
};

}  // namespace kovlat
