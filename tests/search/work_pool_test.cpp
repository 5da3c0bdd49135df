// The pool of workers: every task handed out is done once, however the
// workers are woken and however often they park in between, on the
// system's sleep on a word and on the stand-in that other platforms use;
// and a job that is left is never entered again.
#include "search/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "lineio/lineio.h"
#include "support/fake_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// Tasks that the test hands out in bursts; a worker takes one at a time.
struct Counted final : kovlat::WorkPool::Job {
  std::atomic<int> left{0};
  std::atomic<int> done{0};

  bool run_tasks(unsigned) override {
    bool did = false;
    for (int n = left.load(); n > 0;) {
      if (!left.compare_exchange_weak(n, n - 1)) continue;
      done.fetch_add(1);
      did = true;
      n = left.load();
    }
    return did;
  }
};

// Waits up to ten seconds for `count` to reach `want`: a wake that the
// pool lost leaves tasks that no worker takes, and the test fails there
// instead of hanging.
bool reaches(const std::atomic<int>& count, int want) {
  auto until = Clock::now() + std::chrono::seconds(10);
  while (count.load() < want) {
    if (Clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

enum class Sleep { system, stand_in };

class WorkPoolOn : public ::testing::TestWithParam<Sleep> {
 protected:
  WorkPoolOn() {
    if (GetParam() == Sleep::system) {
      lineio::reset_io(lineio::system_platform());
    } else {
      lineio::reset_io(fake_);
    }
  }
  testing_support::FakePlatform fake_;
};

// Bursts of one task up to a few more than the workers, each followed by
// one wake or a wake of all; every few bursts the test waits long enough
// for every worker to park first.
TEST_P(WorkPoolOn, EveryTaskHandedOutIsDoneOnceWhateverTheWakes) {
  for (unsigned workers : {1U, 3U, 8U}) {
    kovlat::WorkPool pool(workers);
    ASSERT_EQ(pool.start(), workers);
    Counted job;
    pool.serve(job, false);
    int given = 0;
    for (int round = 0; round < 1500; ++round) {
      int burst = 1 + round % static_cast<int>(workers + 3);
      given += burst;
      job.left.fetch_add(burst);
      if (round % 2 == 0) {
        pool.wake_one(workers);
      } else {
        pool.wake_all();
      }
      ASSERT_TRUE(reaches(job.done, given)) << workers << " workers, round " << round << ": " << job.done.load()
                                            << " of " << given << " tasks done";
      ASSERT_EQ(job.done.load(), given);
      if (round % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pool.leave(job);
    EXPECT_EQ(job.left.load(), 0);
  }
}

// A job that counts the workers inside it and the calls it had.
struct Watched final : kovlat::WorkPool::Job {
  std::atomic<int> inside{0};
  std::atomic<int> calls{0};

  bool run_tasks(unsigned) override {
    inside.fetch_add(1);
    calls.fetch_add(1);
    auto until = Clock::now() + std::chrono::microseconds(20);
    while (Clock::now() < until) {
    }
    inside.fetch_sub(1);
    return true;
  }
};

// A job served before another: the workers go on with the second when the
// first is left, and none is in the first, nor enters it, after leave()
// returned.
TEST_P(WorkPoolOn, NoWorkerIsInAJobOnceItIsLeft) {
  kovlat::WorkPool pool(6);
  pool.start();
  Watched after;
  pool.serve(after, false);
  for (int round = 0; round < 100; ++round) {
    Watched first;
    pool.serve(first, true);
    ASSERT_TRUE(reaches(first.calls, 1)) << "round " << round;
    pool.leave(first);
    EXPECT_EQ(first.inside.load(), 0) << "round " << round;
    int calls = first.calls.load();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_EQ(first.calls.load(), calls) << "round " << round << ": a worker entered a job that was left";
  }
  pool.leave(after);
}

INSTANTIATE_TEST_SUITE_P(Sleeps, WorkPoolOn, ::testing::Values(Sleep::system, Sleep::stand_in),
                         [](const ::testing::TestParamInfo<Sleep>& param) {
                           return param.param == Sleep::system ? "OnTheSystemsWord" : "OnTheStandIn";
                         });

}  // namespace
