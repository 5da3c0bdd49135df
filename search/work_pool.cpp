#include "search/work_pool.h"

#include <optional>

#include "lineio/system.h"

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
      start_refused_ = !thread;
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
    job_ = nullptr;
  }
  served_.notify_all();
  for (std::int64_t thread : threads_) lineio::join_thread(thread);
}

void WorkPool::serve(Job& job) {
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    ++serving_;
  }
  served_.notify_all();
}

void WorkPool::leave(Job& job) {
  std::unique_lock lock(mutex_);
  if (job_ == &job) job_ = nullptr;
  left_.wait(lock, [&] { return !inside(job); });
}

bool WorkPool::inside(const Job& job) const {
  for (const Job* j : in_)
    if (j == &job) return true;
  return false;
}

// A worker joins each job served once: after the job lets it go, it parks
// until a job is served again, the same one or another.
void WorkPool::run(unsigned worker) {
  std::unique_lock lock(mutex_);
  std::uint64_t joined = 0;
  for (;;) {
    served_.wait(lock, [&] { return stopping_ || (job_ != nullptr && serving_ != joined); });
    if (stopping_) return;
    joined = serving_;
    Job* job = job_;
    in_[worker] = job;
    lock.unlock();
    job->work(worker);
    lock.lock();
    in_[worker] = nullptr;
    left_.notify_all();
  }
}

}  // namespace kovlat
