// Threads of the benchmark's reference loop kept on processors, one each:
// a loop whose threads spin while they wait for each other keeps a
// processor busy, and the system may leave two of them on one processor
// while another stands idle.  The program itself never places its threads.
#pragma once

namespace bench {

/// Keeps the calling thread on one processor of those the process may run
/// on: place 0 is the one it runs on, asked for first, by the thread that
/// then starts the others; place k the k-th processor after it in the
/// affinity mask, round and round.  Where a processor cannot be set, the
/// thread is left on the whole mask.
void keep_thread_at(unsigned place);
/// Lets the calling thread run on every processor of the mask again.
void free_thread();

}  // namespace bench
