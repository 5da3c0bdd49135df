#include "search/scan_threads.h"

#include <algorithm>
#include <charconv>
#include <memory>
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
// serial scan's room is tried again with half as many threads.
unsigned start_parallel(LineMatcher& matcher, LineSink& sink, unsigned threads, Parallel& parallel) {
  for (; threads > 1; threads /= 2) {
    std::unique_ptr<char[]> room(new (std::nothrow) char[serial_room()]);
    if (!room) return 1;
    try {
      parallel.emplace(matcher, threads - 1, chunk_size(), sink);
      return threads;
    } catch (const std::bad_alloc&) {
    }
  }
  return 1;
}

}  // namespace kovlat
