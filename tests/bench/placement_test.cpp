// The benchmark's reference loop keeps its threads on processors: each on
// one processor of the process's mask, the first on the one it runs on,
// the others on the processors after it, and the first let go again.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "placement.h"

namespace {

// The processors the calling thread may run on.
std::vector<int> allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
  std::vector<int> cpus;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(static_cast<int>(cpu));
  return cpus;
}

TEST(ThreadPlacement, EachThreadIsKeptOnAProcessorOfItsOwnAndTheFirstIsLetGo) {
  const std::vector<int> mask = allowed();
  ASSERT_FALSE(mask.empty());
  struct LetGo {
    ~LetGo() { bench::free_thread(); }
  } let_go;

  bench::keep_thread_at(0);
  std::vector<int> first = allowed();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(std::count(mask.begin(), mask.end(), first[0]));
  EXPECT_EQ(sched_getcpu(), first[0]);

  // Places 1 to 3 (as far as the mask goes) are other processors of the
  // mask, each its own; the place after the last is the first's again.
  auto others = static_cast<unsigned>(std::min<std::size_t>(mask.size() - 1, 3));
  std::vector<unsigned> places;
  for (unsigned k = 1; k <= others; ++k) places.push_back(k);
  places.push_back(static_cast<unsigned>(mask.size()));
  std::vector<std::vector<int>> kept(places.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < places.size(); ++k) {
    threads.emplace_back([&, k] {
      bench::keep_thread_at(places[k]);
      kept[k] = allowed();
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<int> seen = first;
  for (std::size_t k = 0; k + 1 < places.size(); ++k) {
    ASSERT_EQ(kept[k].size(), 1u) << "place " << places[k];
    EXPECT_TRUE(std::count(mask.begin(), mask.end(), kept[k][0])) << "place " << places[k];
    EXPECT_FALSE(std::count(seen.begin(), seen.end(), kept[k][0])) << "place " << places[k];
    seen.push_back(kept[k][0]);
  }
  EXPECT_EQ(kept.back(), first);

  bench::free_thread();
  EXPECT_EQ(allowed(), mask);
}

}  // namespace
