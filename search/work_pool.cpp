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
  in_ = std::make_unique<std::atomic<Job*>[]>(wanted_);  // each nullptr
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
  }
  parked_.ring(true);
  for (std::int64_t thread : threads_) lineio::join_thread(thread);
}

void WorkPool::serve(Job& job, bool wake) {
  {
    std::lock_guard lock(mutex_);
    const Jobs* now = jobs_.load(std::memory_order_relaxed);
    std::vector<Job*> jobs = now ? now->served : std::vector<Job*>{};
    if (std::find(jobs.begin(), jobs.end(), &job) == jobs.end()) {
      jobs.insert(jobs.begin(), &job);
      publish(std::move(jobs));
    }
  }
  if (wake) wake_all();
}

// A worker that was about to enter the job either sees the new list and
// looks again, or is seen inside the job here and waited for.
void WorkPool::leave(Job& job) {
  std::unique_lock lock(mutex_);
  if (const Jobs* now = jobs_.load(std::memory_order_relaxed); now != nullptr) {
    std::vector<Job*> jobs = now->served;
    std::erase(jobs, &job);
    publish(std::move(jobs));
  }
  leaving_.fetch_add(1, std::memory_order_seq_cst);
  left_.wait(lock, [&] { return !inside(job); });
  leaving_.fetch_sub(1, std::memory_order_relaxed);
}

// Under the lock.
void WorkPool::publish(std::vector<Job*> jobs) {
  lists_.push_back(std::make_unique<const Jobs>(Jobs{std::move(jobs)}));
  jobs_.store(lists_.back().get(), std::memory_order_seq_cst);
}

bool WorkPool::inside(const Job& job) const {
  for (unsigned k = 0; k < wanted_ && in_; ++k)
    if (in_[k].load(std::memory_order_seq_cst) == &job) return true;
  return false;
}

// Tells whoever waits in leave() that a worker left the job it was in.
void WorkPool::entered(unsigned worker, Job* job) {
  Job* was = in_[worker].exchange(job, std::memory_order_seq_cst);
  if (was == nullptr || was == job || leaving_.load(std::memory_order_seq_cst) == 0) return;
  std::lock_guard lock(mutex_);
  left_.notify_all();
}

void WorkPool::wake(bool all) {
  wakes_.fetch_add(1, std::memory_order_seq_cst);
  parked_.ring(all);
}

// The job to ask for tasks next, the k-th served (none past the last);
// false once the pool stops.  A worker that leaves a job tells whoever
// waits for the job to be left (entered).  The list is read again once
// the worker counts itself inside the job: a job left meanwhile is never
// entered.
bool WorkPool::enter(unsigned worker, std::size_t k, Job*& job) {
  for (;;) {
    if (stopping_.load(std::memory_order_relaxed)) return false;
    const Jobs* jobs = jobs_.load(std::memory_order_seq_cst);
    job = jobs != nullptr && k < jobs->served.size() ? jobs->served[k] : nullptr;
    entered(worker, job);
    if (job == nullptr || jobs_.load(std::memory_order_seq_cst) == jobs) return true;
  }
}

// Parks until the next wake, or the pool stops.
void WorkPool::park(unsigned worker, std::uint32_t seen) {
  entered(worker, nullptr);
  parked_.sleep_until(
      [&] { return stopping_.load(std::memory_order_seq_cst) || wakes_.load(std::memory_order_seq_cst) != seen; });
}

// A worker asks the jobs for tasks in their order, from the first again
// after any task.  When none has any, the worker looks for a wake a few microseconds without sleeping
// (a task that comes at once is taken without the cost of a sleep and a
// wake-up), then parks.  The wakes are read before the job is asked, so
// that one that comes after the job's last answer is never missed.
void WorkPool::run(unsigned worker) {
  for (;;) {
    std::uint32_t seen = wakes_.load(std::memory_order_seq_cst);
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
