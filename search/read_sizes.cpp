#include "search/read_sizes.h"

#include <algorithm>

#include "lineio/system.h"

namespace kovlat {
namespace {

// A chunk of this many reads, or of one read where that is larger than
// the most: waking a worker for less costs more than it saves.  Tests with
// reads of a few bytes get chunks of a few bytes.
constexpr std::size_t reads_a_chunk = 8;
constexpr std::size_t most_chunk = 1 << 20;

// Threads that open and search small files ahead, one fewer than the
// scan's; their buffers share a budget, so that the files searched ahead
// are smaller the more threads there are.
constexpr std::size_t ahead_buffers = 8 << 20;
constexpr std::size_t least_ahead = 64 << 10;

}  // namespace

std::size_t chunk_size() {
  std::size_t read = lineio::read_ahead_size();
  return std::max(read, std::min(reads_a_chunk * read, most_chunk));
}

// A block read at an offset by a worker: a whole number of the unit's
// reads, so that a read that fails is a read that the unit would make.
std::size_t reading_block() {
  std::size_t read = lineio::read_ahead_size();
  return chunk_size() / read * read;
}

std::size_t searched_ahead_below(unsigned workers) {
  return std::min(2 * reading_block(), std::max(least_ahead, ahead_buffers / std::max(workers, 1u)));
}

}  // namespace kovlat
