// How many threads the scan runs on: one for each processor the process
// may run on, or as many as KOVLAT_THREADS asks for, and as many fewer as
// memory allows beside the room held aside for the scan's own work.
#pragma once

#include <cstddef>
#include <optional>

#include "search/criteria.h"
#include "search/files_ahead.h"
#include "search/line_matcher.h"
#include "search/parallel_search.h"
#include "search/searcher.h"
#include "search/work_pool.h"

namespace kovlat {

/// More threads than this add chunks in flight, and memory, but no speed.
inline constexpr unsigned most_threads = 64;

/// The number of threads that KOVLAT_THREADS asks for; nullopt when it is
/// not set or holds anything but a whole number from 1 up.
std::optional<unsigned> threads_asked();

/// The threads the scan is to run on, its own included.
unsigned scan_threads();

/// What the scan's own reading and matching may need beside the parallel
/// search's memory.
std::size_t serial_room();

using Parallel = std::optional<ParallelSearch>;

/// Starts `parallel` on `threads` threads (the scan's own and `pool`'s
/// workers, the pool started if it was not), or as many fewer as memory
/// and the pool's workers allow, beside the serial scan's room held aside
/// for it; gives the threads it got, 1 when there is no room even for two
/// (`parallel` is then left empty).
unsigned start_parallel(LineMatcher& matcher, LineSink& sink, WorkPool& pool, unsigned threads, Parallel& parallel);

using Ahead = std::optional<FilesAhead>;

/// Starts `ahead` on up to `threads` - 1 of `pool`'s workers (the pool
/// started), beside the serial scan's room held aside for it; false when
/// that room, its own memory or a worker cannot be had (`ahead` is then
/// left empty).
bool start_ahead(const CRITERIA& criteria, WorkPool& pool, unsigned threads, Ahead& ahead);

/// Whether the room held for the serial scan was spent since it was held;
/// if so, `parallel` is stopped, `threads` halved and the room held again,
/// or `threads` set to 1 when it cannot be.
bool shed_threads(unsigned& threads, Parallel& parallel);

}  // namespace kovlat
