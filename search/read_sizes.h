// How much the scan reads at a time when it searches on worker threads:
// the chunks of records handed to a worker, the blocks of a disk file that
// the workers read at their offsets, and the files searched whole ahead
// of their turn.  Each is a multiple of the searched unit's reads.
#pragma once

#include <cstddef>

namespace kovlat {

/// The bytes of records handed to a worker at a time.
std::size_t chunk_size();

/// The bytes of a disk file that workers read at their offsets at a time:
/// a whole number of the unit's reads.
std::size_t reading_block();

/// The size below which a file is searched whole ahead of its turn, by one
/// of `workers` threads.
std::size_t searched_ahead_below(unsigned workers);

}  // namespace kovlat
