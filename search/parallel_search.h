// The search of a file on worker threads, its hits handed to the sink on
// the scan's thread in the order of the serial search.
//
// Four sizes, the largest first.  A block is the step by which the
// workers go through a disk file: a whole number of the unit's reads, of
// about a chunk's size (reading_block); the scan's thread takes a block's
// records only once all of it was read.  A part is a quarter of a block
// (the whole block where that is small or does not divide by four), read
// at its offset and searched by one thread.  A piece is what that thread
// reads of a part at a time into its own buffer, a sixteenth of a block.
// A chunk is what one thread searches into one list of hits, the ring's
// unit: either batches that the scan's thread added, of about a chunk's
// size (chunk_size), or one part.
//
// Records that the scan's thread reads through its unit are added in
// batches: a large batch becomes a chunk of its own, its buffer taken over
// from the unit; small ones are copied into a chunk end to end.  A regular
// disk file is read by the workers instead: each claims the next part of
// one of the file's blocks, reads it at its offset and searches it, and the
// scan's thread joins each part's first records to the last record of the
// part before; it takes a block's parts only once all of them were read.
// Either way a worker searches a whole chunk into a list of hits, and the
// scan's thread writes those lists in chunk order.  A fixed number of
// chunks is in flight, as many as a fixed number of bytes allows (more
// parts of blocks than chunks of batches, for a part keeps only some of
// what it read); past it, adding writes the oldest chunk's hits first
// (searching chunks itself while that one is not done), and no part is
// claimed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "lineio/record_batches.h"
#include "search/line_matcher.h"
#include "search/searcher.h"
#include "search/text_sampler.h"
#include "search/work_pool.h"

namespace kovlat {

class ParallelSearch final : public WorkPool::Job {
 public:
  /// Searches with `matcher` in chunks of about `chunk_size` bytes on up to
  /// `workers` of the started `pool`'s workers, served before the pool's
  /// other jobs, beside
  /// the calling thread, which searches too rather than wait; hits go to
  /// `sink` on the calling thread, as hit lines laid out by the workers
  /// and, for those the calling thread searches again, one by one.
  ParallelSearch(const LineMatcher& matcher, WorkPool& pool, unsigned workers, std::size_t chunk_size, LineSink& sink);
  /// Lets the workers go, also while chunks are in flight (after a failure
  /// that ends the run); their hits are then never handed out.
  ~ParallelSearch();

  bool run_tasks(unsigned worker) override;
  ParallelSearch(const ParallelSearch&) = delete;
  ParallelSearch& operator=(const ParallelSearch&) = delete;

  /// The next batch is the first of a file: its first record is line 1.
  void begin_file();

  /// Exchanges a vector for the one that holds the batch last read.
  using Exchange = std::function<void(lineio::ReadBuffer&)>;

  /// Takes the records of `batch`, which follow those added before: a
  /// large batch whole, by `exchange`, a small one by a copy.  May first
  /// hand the oldest chunk's hits to the sink.
  void add(const lineio::RecordBatch& batch, const Exchange& exchange);

  /// Hands every hit of the records added so far to the sink; afterwards
  /// no worker reads the matcher until the next add.
  void finish();

  /// Searches the disk file behind `file` from its start, each block of
  /// `block` bytes (a whole number of the unit's reads) read at its offset
  /// by the workers, a part each; `sampler` counts the text as the unit's
  /// own reading would have it counted, and tunes `matcher` (the one
  /// searched with) where no part is in flight.  The blocks are taken in
  /// order up to the end of the file's size, or up to the first block that
  /// could not be read whole, holds a Ctrl-Z, or in a part of which no
  /// record can be told to begin; their hits go to the sink.  Gives where the unit's own
  /// reading goes on: at the first record not taken.  The unit must not be
  /// read before, and all added records must have been finished.
  ///
  /// Where `after` is given (the next file of the list, opened ahead), its
  /// parts are read and searched ahead once those of this file are all
  /// claimed, and this file's records after its last part are then to be
  /// given to add_here(); at its turn, read_file of the same file takes
  /// them up.
  lineio::ResumePoint read_file(const lineio::PositionedFile& file, std::size_t block, LineMatcher& matcher,
                                TextSampler& sampler, const lineio::PositionedFile* after = nullptr);

  /// True while the next file is read ahead: records are given to
  /// add_here() instead of add(), and finish() has nothing to do.
  bool reads_ahead() const { return ahead_; }
  /// Searches the records of `batch` on this thread, into the sink, after
  /// those taken before.
  void add_here(const lineio::RecordBatch& batch);
  /// Drops what was read ahead of the next file, once no worker reads it:
  /// before its handle is closed, or when it is not searched by blocks at
  /// its turn.
  void drop_ahead();

 private:
  /// The first hit that a chunk's list has no room for.
  struct Unlisted {
    std::int32_t line;  // from the chunk's first record on, line 1
    std::uint32_t at;   // offset of the line in the chunk's bytes
  };
  /// Batches end to end, `used` bytes from `begin`, or a part of a block
  /// read at `offset`; after them come at least records_readable_after more bytes
  /// that may be read.  The thread that searches the chunk lays out its
  /// hit lines, but for their numbers, which the scan's thread fills in
  /// once it knows the line before the chunk.  The list holds at most
  /// most_hits lines, and no more bytes of them than the chunk's own
  /// records: the lines from the first hit past them on are searched again
  /// by the scan's thread as it writes them.
  struct Chunk {
    lineio::ReadBuffer bytes;
    std::size_t begin = 0;
    std::size_t used = 0;
    std::uint32_t records = 0;
    lineio::LineEnds ends = lineio::LineEnds::cr_only;  // the rule of its records
    std::int32_t line_before = 0;                       // the line before its first record (added batches)
    lineio::ReadBuffer hit_lines;                       // end to end
    std::vector<std::uint32_t> hit_ends;                // where each ends in hit_lines
    std::vector<std::int32_t> hit_numbers;              // from the chunk's first record on, line 1
    std::size_t most_line_bytes = 0;                    // of hit_lines
    bool more_hits = false;                             // hits past the list's end
    Unlisted first_unlisted{};
    bool searched = false;  // under the mutex: hits is complete
    // A part of a block read by the thread that searches it, at `offset`
    // of the file (-1: batches added by the scan's thread).
    // Of such a part only what the scan's thread needs is kept in
    // `bytes`: its head (the bytes before its first record) from the
    // start, then, past a full list,
    // the records from the first hit not listed on, and last, from
    // `tail_at`, the record that is not whole in it.  While the
    // filter learns the text, the thread that searches a part counts the
    // samples of its records that the learning would count: `sampled`
    // bytes of them.
    std::int64_t offset = -1;
    const lineio::PositionedFile* file = nullptr;  // the file it is a part of
    std::size_t size = 0;                          // bytes to read: a part
    std::size_t most_hits = 0;                     // listed at most
    std::size_t got = 0;                           // bytes read
    std::size_t first = 0;                         // where its first record begins
    std::size_t tail = 0;                          // where the record that is not whole in it begins
    std::size_t tail_at = 0;                       // where that record is kept in `bytes`
    bool usable = false;                           // read, without a Ctrl-Z, and a record begins in it
    bool sampling = false;                         // count the samples that the learning counts
    std::size_t sampled = 0;
  };
  /// What a thread that reads blocks has of its own: the buffer it reads
  /// their parts into, a piece at a time, and the sampler's fork that
  /// counts their samples, merged into the sampler at its next tuning.
  struct Reader {
    lineio::ReadBuffer piece;
    lineio::MarkBuffer marks;  // of the records in `piece`
    TextSampler::Fork fork;
  };
  class HitList;

  Chunk& filling();
  Chunk& chunk(std::uint64_t k);
  const Chunk& chunk(std::uint64_t k) const;
  void start_chunk();
  void copy(const lineio::RecordBatch& batch);
  void take_over(const lineio::RecordBatch& batch, const Exchange& exchange);
  void submit();
  void write_oldest();
  void write_hits(Chunk& chunk, std::int32_t line_before, std::size_t end) const;
  void make_room_for_hits(Chunk& chunk);
  static void clear_hits(Chunk& chunk);
  void search(Chunk& chunk, Reader& reader) const;
  void give_up(Chunk& chunk) const;
  void list_hits(Chunk& chunk, std::size_t from, std::size_t size, std::uint32_t records) const;
  void read_and_search(Chunk& chunk, Reader& reader) const;
  void count_samples(Chunk& chunk, Reader& reader, const char* records, std::size_t from, std::size_t to) const;
  bool count_first_block(TextSampler& sampler);
  std::size_t piece_size() const;

  /// A file read by blocks: its next part's offset and the size it had.
  struct Reading {
    std::optional<lineio::PositionedFile> file;
    std::int64_t next_read = 0;
    std::int64_t read_end = 0;
    bool more() const { return file && next_read < read_end; }
  };
  Reading& current() { return readings_[at_]; }
  const Reading& current() const { return readings_[at_]; }
  Reading& next() { return readings_[1 - at_]; }
  const Reading& next() const { return readings_[1 - at_]; }
  bool continues_ahead(const lineio::PositionedFile& file, std::size_t block);
  void read_ahead(const lineio::PositionedFile& file);
  bool all_taken();
  bool current_taken() const;

  bool can_claim() const;
  Chunk& claim(std::size_t size);
  std::int64_t oldest_block_end() const;
  bool every_part(bool Chunk::*flag) const;
  bool block_searched() const;
  bool block_usable();
  Chunk* next_block();
  void learn_first_block(LineMatcher& matcher, TextSampler& sampler);
  void start_reading(TextSampler& sampler);
  void prepare();
  bool take_read(Chunk& chunk, lineio::ResumePoint& at, TextSampler& sampler);
  bool search_seam(const Chunk& chunk, lineio::ResumePoint& at);
  void keep_seam(const Chunk& chunk);
  void tune(LineMatcher& matcher, TextSampler& sampler);
  void retune(LineMatcher& matcher, TextSampler& sampler);
  /// The lock of the state that the threads share, held only for short
  /// sections that do no reading or searching.  A thread that finds it
  /// held sleeps: on a busy machine the thread that holds it may be the
  /// one that is not running, and one that spun for it would only keep it
  /// from running.
  using Lock = std::unique_lock<std::mutex>;

  void wait_until_idle(Lock& lock);
  void mark_searched(Chunk& chunk, Lock& lock);
  void scan_changed();
  template <class Ready>
  void wait_for_search(Lock& lock, Ready ready);
  static void take(Lock& lock);
  template <class Ready>
  void wait_for(Lock& lock, unsigned& sleepers, std::atomic<std::uint32_t>& changes, Ready ready);
  void end_reading();
  void stop_reading();

  const LineMatcher& matcher_;
  LineSink& sink_;
  std::size_t chunk_size_;
  // The ring: while a file is read by blocks all of chunks_, else its
  // first batch_chunks_, those with room for added batches.  It changes
  // only while no chunk is in flight.
  std::vector<Chunk> chunks_;
  std::size_t batch_chunks_;
  std::size_t ring_;
  std::int32_t line_before_ = 0;  // the line before the next record added
  // Chunks are numbered in the order they are filled or claimed; chunk k
  // is chunks_[k % ring_].  written_ <= taken_ <= submitted_, and the chunk
  // being filled is number submitted_.  All change under the mutex.
  std::uint64_t submitted_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t busy_ = 0;      // workers searching a chunk
  unsigned scan_sleeping_ = 0;  // the scan's thread sleeps until a search ends
  // What it waits for, while it sleeps.
  struct Awaited {
    bool (*ready)(const void*) = nullptr;
    const void* of = nullptr;
    bool operator()() const { return ready(of); }
  };
  Awaited scan_awaits_;
  // Moves on at each change of the above that the scan's thread may wait
  // for.  (The workers wait for tasks in the pool.)
  // The scan's thread sleeps on it.
  std::atomic<std::uint32_t> scan_changes_{0};
  bool stopping_ = false;
  // While a file is read by blocks: the file at its turn and the next one
  // (while ahead_), the size of a block and of its parts; while reading_,
  // workers claim the next part themselves as long as the ring has room.
  Reading readings_[2];
  unsigned at_ = 0;  // readings_[at_] is the file at its turn
  bool ahead_ = false;
  std::size_t block_ = 0;
  std::size_t part_ = 0;
  bool reading_ = false;
  bool sampling_ = false;              // blocks are sampled for the learning
  std::int64_t sampled_from_ = 0;      // the parts before it were counted already
  bool tune_due_ = false;              // the scan's thread's
  // One for each worker asked for, and last the scan's thread's (so as
  // many as the threads the ring was made for); each worker's is its own
  // from the start (so that none moves).
  std::vector<Reader> readers_;
  // The record that is not whole in the part taken last, as read, unless
  // it is longer than a block (seam_whole_ false).  The scan's thread's own.
  lineio::ReadBuffer seam_;
  bool seam_whole_ = true;
  std::mutex mutex_;
  // The threads run wherever the system puts them: a thread kept on one
  // processor waits there whenever another program's process has it, while
  // the others wait for its block; left free, it is moved to one that is
  // free, and a thread that waits sleeps.
  WorkPool& pool_;
  unsigned workers_;  // the pool's workers that search: the first ones
};

}  // namespace kovlat
