#include "placement.h"

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace bench {
namespace {

struct FreeSet {
  void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

// A processor mask of the kernel's own size, which may exceed CPU_SETSIZE.
struct Mask {
  std::unique_ptr<cpu_set_t, FreeSet> set;
  std::size_t size = 0;
  std::size_t cpus = 0;
};

Mask empty_mask(std::size_t cpus) {
  Mask m{std::unique_ptr<cpu_set_t, FreeSet>(CPU_ALLOC(cpus)), CPU_ALLOC_SIZE(cpus), cpus};
  if (m.set) CPU_ZERO_S(m.size, m.set.get());
  return m;
}

// The calling thread's mask, grown until the kernel's fits.
Mask current_mask() {
  for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    Mask m = empty_mask(cpus);
    if (!m.set) return {};
    if (::sched_getaffinity(0, m.size, m.set.get()) == 0) return m;
  }
  return {};
}

// The mask when the threads were placed, and its processors from the one
// that place 0 ran on.
std::mutex placing;
Mask whole;
std::vector<std::size_t> places;

void list_places() {
  whole = current_mask();
  places.clear();
  for (std::size_t cpu = 0; whole.set && cpu < whole.cpus; ++cpu)
    if (CPU_ISSET_S(cpu, whole.size, whole.set.get())) places.push_back(cpu);
  int here = ::sched_getcpu();
  auto first = std::find(places.begin(), places.end(), static_cast<std::size_t>(here));
  if (here >= 0 && first != places.end()) std::rotate(places.begin(), first, places.end());
}

void set_whole() {
  if (whole.set) ::sched_setaffinity(0, whole.size, whole.set.get());
}

}  // namespace

void keep_thread_at(unsigned place) {
  std::lock_guard lock(placing);
  if (place == 0) list_places();
  if (places.empty()) return;
  Mask one = empty_mask(whole.cpus);
  if (one.set) CPU_SET_S(places[place % places.size()], one.size, one.set.get());
  if (!one.set || ::sched_setaffinity(0, one.size, one.set.get()) != 0) set_whole();
}

void free_thread() {
  std::lock_guard lock(placing);
  set_whole();
}

}  // namespace bench
