#include "search/work_pool.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "lineio/system.h"
#include "search/spin.h"

namespace kovlat {
namespace {

// A worker's stack: its jobs use under 32 KiB (a hit line at most, calls
// a few frames deep), so that a limit of address space that lets one
// thread run lets many.  The sanitizers' runtimes keep much more on the
// stacks of the threads they watch.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t worker_stack = std::size_t{4} << 20;
#else
constexpr std::size_t worker_stack = std::size_t{256} << 10;
#endif

}  // namespace

// A thread that cannot be started leaves the work to those that could,
// and to the scan's thread; no more are asked for.  The threads start
// while interruptions wait (lineio::start_threads), so that only the
// scan's thread takes them.
unsigned WorkPool::start() {
  if (started_) return workers();
  started_ = true;
  in_.assign(wanted_, nullptr);
  threads_.reserve(wanted_);
  lineio::start_threads([this] {
    for (unsigned k = 0; k < wanted_; ++k) {
      std::optional<std::int64_t> thread = lineio::start_thread([this, k] { run(k); }, worker_stack);
      if (!thread) return;
      threads_.push_back(*thread);
    }
  });
  return workers();
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  parked_.notify_all();
  for (std::int64_t thread : threads_) lineio::join_thread(thread);
}

void WorkPool::serve(Job& job, bool wake) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(jobs_.begin(), jobs_.end(), &job) == jobs_.end()) jobs_.insert(jobs_.begin(), &job);
  }
  if (wake) wake_all();
}

void WorkPool::leave(Job& job) {
  std::unique_lock lock(mutex_);
  std::erase(jobs_, &job);
  left_.wait(lock, [&] { return !inside(job); });
}

bool WorkPool::inside(const Job& job) const {
  for (const Job* j : in_)
    if (j == &job) return true;
  return false;
}

// A worker that is about to park holds the lock from its last look at the
// wakes until it sleeps, and counts itself a sleeper before that look: a
// wake either moves the count before the look, or finds the sleeper and
// takes the lock, after which the notice reaches it.
void WorkPool::wake(bool all) {
  wakes_.fetch_add(1, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  { std::lock_guard lock(mutex_); }
  if (all) {
    parked_.notify_all();
  } else {
    parked_.notify_one();
  }
}

// The job to ask for tasks next, the k-th served (none past the last);
// false once the pool stops.  A worker that leaves a job tells whoever
// waits for the job to be left.
bool WorkPool::enter(unsigned worker, std::size_t k, Job*& job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  job = k < jobs_.size() ? jobs_[k] : nullptr;
  if (in_[worker] != job) {
    in_[worker] = job;
    left_.notify_all();
  }
  return true;
}

// Parks until the next wake, or the pool stops.
void WorkPool::park(unsigned worker, std::uint64_t seen) {
  std::unique_lock lock(mutex_);
  if (in_[worker] != nullptr) {
    in_[worker] = nullptr;
    left_.notify_all();
  }
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  parked_.wait(lock, [&] { return stopping_ || wakes_.load(std::memory_order_seq_cst) != seen; });
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

// A worker asks the jobs for tasks in their order, from the first again
// after any task.  When none has any, the worker looks for a wake a few microseconds without sleeping
// (a task that comes at once is taken without the cost of a sleep and a
// wake-up), then parks.  The wakes are read before the job is asked, so
// that one that comes after the job's last answer is never missed.
void WorkPool::run(unsigned worker) {
  for (;;) {
    std::uint64_t seen = wakes_.load(std::memory_order_seq_cst);
    bool did = false;
    Job* job = nullptr;
    for (std::size_t k = 0; !did; ++k) {
      if (!enter(worker, k, job)) return;
      if (job == nullptr) break;
      did = job->run_tasks(worker);
    }
    if (did) continue;
    auto until = std::chrono::steady_clock::now() + spin_time;
    bool woken = false;
    while (!woken && std::chrono::steady_clock::now() < until) {
      for (int k = 0; k < 16 && !woken; ++k) {
        spin_pause();
        woken = wakes_.load(std::memory_order_relaxed) != seen;
      }
    }
    if (!woken) park(worker, seen);
  }
}

}  // namespace kovlat
