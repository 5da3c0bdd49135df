#include "search/scan_threads.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string>

#include "lineio/system.h"
#include "search/read_sizes.h"

namespace kovlat {

// KOVLAT_THREADS, when it is a whole number from 1 up, sets the number of
// threads (more than the most count as the most); anything else in it is
// left unheeded, as if it were not set.
std::optional<unsigned> threads_asked() {
  std::optional<std::string> value = lineio::environment_value("KOVLAT_THREADS");
  if (!value) return std::nullopt;
  unsigned n = 0;
  const char* end = value->data() + value->size();
  auto [stop, error] = std::from_chars(value->data(), end, n);
  if (error == std::errc::result_out_of_range && stop == end) return most_threads;
  if (error != std::errc() || stop != end || n == 0) return std::nullopt;
  return std::min(n, most_threads);
}

// One thread for each processor the process may run on, unless asked.
unsigned scan_threads() {
  if (std::optional<unsigned> asked = threads_asked()) return *asked;
  return std::min(lineio::cpu_count(), most_threads);
}

// The searched unit's read-ahead, the filter's tables.
std::size_t serial_room() { return 4 * lineio::read_ahead_size() + (1 << 20); }

// A search whose chunks, buffers and threads cannot be had beside the
// serial scan's room, held aside for it, is tried again with half as many
// threads; with no room to hold, the scan goes on alone.  The room stays
// held while any worker may search ahead.
unsigned start_parallel(LineMatcher& matcher, LineSink& sink, WorkPool& pool, unsigned threads, Parallel& parallel) {
  threads = std::min(threads, pool.start() + 1);
  for (; threads > 1; threads /= 2) {
    if (!lineio::hold_room(serial_room())) break;
    try {
      lineio::CanDoWithout sparing;
      parallel.emplace(matcher, pool, threads - 1, chunk_size(), sink);
      return threads;
    } catch (const std::bad_alloc&) {
    }
  }
  return 1;
}

// The workers that search ahead are started only beside the room held for
// the scan's own work; without it, or without their own memory, there are
// none.
bool start_ahead(const CRITERIA& criteria, WorkPool& pool, unsigned threads, Ahead& ahead) {
  if (!lineio::hold_room(serial_room())) return false;
  unsigned workers = std::min(threads - 1, pool.start());
  if (workers == 0) return false;
  try {
    lineio::CanDoWithout sparing;
    ahead.emplace(criteria, pool, workers, searched_ahead_below(workers), 2 * serial_room());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A room spent went to what the scan's own thread could not do without:
// the parallel search is stopped, to start again at the next file with
// half as many threads (the scan's own alone once the room cannot be held
// again); its chunks and buffers are given back.
bool shed_threads(unsigned& threads, Parallel& parallel) {
  if (!lineio::room_spent()) return false;
  parallel.reset();
  threads = std::max(threads / 2, 1u);
  if (threads == 1 || !lineio::hold_room(serial_room())) {
    threads = 1;
    lineio::release_room();
  }
  return true;
}

}  // namespace kovlat
