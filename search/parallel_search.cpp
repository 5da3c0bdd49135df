#include "search/parallel_search.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <tuple>
#include <utility>

#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "lineio/records.h"
#include "lineio/system.h"
#include "search/hit_line.h"
#include "search/spin.h"

namespace kovlat {
namespace {

// Two chunks of added batches a worker keep every worker busy while the
// scan's thread takes the hits in order, as long as the chunks in flight
// hold no more than this many bytes.  A chunk lists at most most_hits
// hit lines, of no more bytes than its records, each with 8 bytes of
// number and end.
constexpr std::size_t bytes_in_flight = 32 << 20;
constexpr std::size_t most_hits = 16384;

// A part of a block keeps no more than its own size (its head, its hits'
// characters, the records past a full list and its tail are each some of
// it, none twice), and mostly far less; so many more parts than chunks of
// batches are in flight for the same bytes.  Blocks are searched so fast
// that with two parts a worker the ring is full whenever the scan's thread
// is a moment late, and the workers sleep until it catches up: with eight
// they read on, two blocks each ahead of it.
constexpr std::size_t parts_a_worker = 8;
constexpr std::size_t most_chunks = 128;

// A block of a disk file is read in parts, each a chunk of its own.
// Beside a few threads it is read in quarters, so that they share out a
// file's blocks more evenly and the first hits can be written sooner;
// beside more, whole: each part costs a claim and a taking under the lock
// and a wake, and with many threads claiming, above all on a machine
// whose processors are busy with other work, that costs more than the
// finer sharing gains (15 busy processors, two strings in 600 MiB of
// headers: 40 ms in whole blocks, 48 ms in quarters).  A part lists a
// share of most_hits.  Parts of fewer than min_part bytes are not worth a
// chunk.
constexpr std::size_t parts_a_block = 4;
constexpr unsigned most_threads_for_quarters = 4;
constexpr std::size_t min_part = 16;

// How many times a thread tries the lock before it sleeps for it: a few
// microseconds' worth, as above.
constexpr int lock_tries = 64;

// Room made before a file's blocks are read: bytes of a part's record
// that is not whole yet (in the buffer it is read into), and hits a part
// lists, before more must be allocated.
constexpr std::size_t kept_first = 16 << 10;
constexpr std::size_t hits_first = 256;
constexpr std::size_t hit_lines_first = 16 << 10;

// The number of workers beside which the scan's thread reads and searches
// blocks too.
constexpr std::size_t most_helped = 2;

// A worker reads a block's part in pieces of a sixteenth of the block,
// 64 KiB for a block of 1 MiB, each gone over while it is in the cache
// closest to the processor.
constexpr std::size_t pieces_a_block = 16;

std::size_t parts_for(unsigned threads) { return threads <= most_threads_for_quarters ? parts_a_block : 1; }

// The size of the parts of a block, read by `threads` threads.
std::size_t part_of(std::size_t block, unsigned threads) {
  std::size_t parts = parts_for(threads);
  return block % parts == 0 && block / parts >= min_part ? block / parts : block;
}

// The chunks in flight, `each` a thread, of `size` bytes at most: at least
// two blocks' parts, so that the next block is read while the scan's
// thread takes the last.
std::size_t chunks_for(unsigned threads, std::size_t each, std::size_t size) {
  std::size_t by_memory = bytes_in_flight / std::max<std::size_t>(size, 1);
  return std::clamp<std::size_t>(std::min(each * threads, by_memory), 2 * parts_a_block, most_chunks);
}

// Chunks of added batches, each of up to a chunk's size; and parts of
// blocks of a chunk's size (the scan reads blocks of a chunk's size,
// read_sizes.cpp).
std::size_t batch_chunks_for(unsigned threads, std::size_t chunk_size) { return chunks_for(threads, 2, chunk_size); }
std::size_t block_chunks_for(unsigned threads, std::size_t chunk_size) {
  return std::max(batch_chunks_for(threads, chunk_size),
                  chunks_for(threads, parts_a_worker, part_of(chunk_size, threads)));
}

// Appends n bytes at `from` to `bytes`.
void append(lineio::ReadBuffer& bytes, const char* from, std::size_t n) { bytes.insert(bytes.end(), from, from + n); }

}  // namespace

// The hits of one chunk, as the searcher finds them, numbered from the
// first record searched, laid out as hit lines but for their numbers;
// past the list's room only the first is noted.  Each line has the room
// after it that lineio::write_records takes.  The records searched are
// the chunk's own bytes, or (`copied`) a piece of a part that is not
// kept: then the first hit not listed is where the records kept whole
// will begin.  The list has room for most_hits lines of no more than
// `searched` bytes in all (or one line).
class ParallelSearch::HitList final : public HitSink {
 public:
  HitList(Chunk& chunk, bool copied, std::size_t searched) : chunk_(chunk), copied_(copied) {
    chunk_.most_line_bytes = std::max(searched, longest_laid_out_line);
  }

  void hit(std::int32_t line, const char* text, std::size_t n) override {
    lineio::ReadBuffer& lines = chunk_.hit_lines;
    std::size_t from = lines.size();
    if (chunk_.hit_numbers.size() < chunk_.most_hits && from + longest_laid_out_line <= chunk_.most_line_bytes) {
      lines.resize(from + longest_laid_out_line);
      lines.resize(from + lay_out_hit_text(text, n, lines.data() + from) + lineio::line_end_room);
      chunk_.hit_ends.push_back(static_cast<std::uint32_t>(lines.size()));
      chunk_.hit_numbers.push_back(line);
    } else if (!chunk_.more_hits) {
      chunk_.more_hits = true;
      chunk_.first_unlisted = {line, at(text)};
      unlisted_ = text;
    }
  }

  /// The first hit not listed, as searched; nullptr while there is none.
  const char* unlisted() const { return unlisted_; }

 private:
  std::uint32_t at(const char* text) const {
    auto kept = copied_ ? chunk_.bytes.size() : static_cast<std::size_t>(text - chunk_.bytes.data());
    return static_cast<std::uint32_t>(kept);
  }

  Chunk& chunk_;
  bool copied_;
  const char* unlisted_ = nullptr;
};

// Of the pool's workers, the first `workers` search, beside the scan's
// thread, which searches whenever it would wait.  An interruption reaches
// the scan's thread alone, which saves the report while no other thread
// writes it.
ParallelSearch::ParallelSearch(const LineMatcher& matcher, WorkPool& pool, unsigned workers, std::size_t chunk_size,
                               LineSink& sink)
    : matcher_(matcher),
      sink_(sink),
      chunk_size_(chunk_size),
      chunks_(block_chunks_for(workers + 1, chunk_size)),
      batch_chunks_(batch_chunks_for(workers + 1, chunk_size)),
      ring_(batch_chunks_),
      readers_(workers + 1),
      pool_(pool),
      workers_(std::min(workers, pool.workers())) {
  prepare();
  if (workers_ > 0) pool_.serve(*this, false);
}

// What the threads that read blocks would allocate at their first blocks
// is allocated here, before they start: the buffers they read into (with
// room for a record that is not whole yet).  Each chunk that may hold
// added batches has room for the most it can hold: a whole chunk of
// batches copied, or the unit's read-ahead buffer for which it is
// exchanged; the others, only parts of blocks, room for what a part keeps
// at first.  So the chunks in flight take their memory here, where a
// search that cannot have it is made with fewer threads (scan_threads.cpp), not in
// the middle of a file.  Each thread that first allocates memory of its own maps memory
// for it, and while memory is mapped every thread of the process that
// touches new memory waits: with many threads starting at once, that
// costs more than their first blocks.  The buffers are not set here: each
// thread's first reads touch its own pages, all threads at once.
void ParallelSearch::prepare() {
  std::size_t piece =
      std::max<std::size_t>(chunk_size_ / pieces_a_block, 1) + lineio::records_readable_after + kept_first;
  std::size_t room =
      std::max(chunk_size_ + lineio::records_readable_after, lineio::records_buffer_size(line_read_width));
  for (Reader& r : readers_) r.piece.resize(piece);
  for (std::size_t k = 0; k < chunks_.size(); ++k) {
    Chunk& c = chunks_[k];
    c.most_hits = most_hits;
    c.bytes.reserve(k < batch_chunks_ ? room : kept_first);
    c.hit_lines.reserve(hit_lines_first);
    c.hit_ends.reserve(hits_first);
    c.hit_numbers.reserve(hits_first);
  }
}

// The workers in a task of it end the task they are in, and take no more.
ParallelSearch::~ParallelSearch() {
  lineio::on_closing_all(nullptr);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  pool_.leave(*this);
}

// While the next file's parts are in flight, the chunk to be filled next
// may be claimed by a worker at any time: nothing is added then.
void ParallelSearch::begin_file() {
  line_before_ = 0;
  if (!ahead_) filling().line_before = 0;
}

// The records after the last part of a file whose next file is read
// ahead: the end of the file's last record, or what it grew by since its
// size was taken.
void ParallelSearch::add_here(const lineio::RecordBatch& batch) {
  search_records(matcher_, batch, line_before_, sink_);
}

// A batch of half a chunk or more is a chunk of its own, taken over
// without a copy.
void ParallelSearch::add(const lineio::RecordBatch& batch, const Exchange& exchange) {
  bool large = 2 * batch.bytes.size() >= chunk_size_;
  if (filling().used > 0 && (large || filling().used + batch.bytes.size() > chunk_size_)) submit();
  if (large) {
    take_over(batch, exchange);
  } else {
    copy(batch);
  }
  filling().ends = batch.ends;
  line_before_ = line_after(line_before_, batch.records);
  if (large) submit();
}

void ParallelSearch::copy(const lineio::RecordBatch& batch) {
  Chunk& c = filling();
  std::size_t need = c.used + batch.bytes.size() + lineio::records_readable_after;
  if (c.bytes.size() < need) c.bytes.resize(need);
  std::memcpy(c.bytes.data() + c.used, batch.bytes.data(), batch.bytes.size());
  c.used += batch.bytes.size();
  std::memset(c.bytes.data() + c.used, 0, lineio::records_readable_after);
  c.records += batch.records;
}

void ParallelSearch::take_over(const lineio::RecordBatch& batch, const Exchange& exchange) {
  Chunk& c = filling();
  exchange(c.bytes);
  c.begin = static_cast<std::size_t>(batch.bytes.data() - c.bytes.data());
  c.used = batch.bytes.size();
  c.records = batch.records;
}

// The records added last are searched on this thread while the workers
// finish the chunks before them: waiting for a worker to take them would
// only add to the wait.  So a file that fits in one chunk is searched
// where it was read.
void ParallelSearch::finish() {
  if (ahead_) return;
  Chunk& last = filling();
  if (last.used > 0) search(last, readers_.back());
  while (written_ < submitted_) write_oldest();
  if (last.used == 0) return;
  write_hits(last, last.line_before, last.begin + last.used);
  start_chunk();
}

ParallelSearch::Chunk& ParallelSearch::filling() { return chunk(submitted_); }

ParallelSearch::Chunk& ParallelSearch::chunk(std::uint64_t k) { return chunks_[k % ring_]; }
const ParallelSearch::Chunk& ParallelSearch::chunk(std::uint64_t k) const { return chunks_[k % ring_]; }

void ParallelSearch::start_chunk() {
  Chunk& c = filling();
  c.begin = 0;
  c.used = 0;
  c.records = 0;
  c.line_before = line_before_;
  clear_hits(c);
  c.most_hits = most_hits;
  c.more_hits = false;
  c.searched = false;
  c.offset = -1;
}

// The chunk to be filled next must have had its hits written.  Room for
// the hits is made here, so that the list never moves while it fills.
//
// A worker is woken only when more chunks wait than workers are busy, who
// take the next chunk themselves: waking one costs the scan's thread more
// than a cheap search of the chunk costs a worker.
void ParallelSearch::submit() {
  make_room_for_hits(filling());
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++submitted_;
    wake = submitted_ - taken_ > busy_;
  }
  if (wake) pool_.wake_one(workers_);
  if (submitted_ - written_ == ring_) write_oldest();
  start_chunk();
}

// A list that cannot have its room grows while it fills, and if it cannot,
// the search of its chunk gives up (search).
void ParallelSearch::make_room_for_hits(Chunk& c) {
  try {
    lineio::CanDoWithout sparing;
    std::size_t hits = std::min<std::size_t>(c.records, most_hits);
    c.hit_ends.reserve(hits);
    c.hit_numbers.reserve(hits);
  } catch (const std::bad_alloc&) {
  }
}

void ParallelSearch::clear_hits(Chunk& c) {
  c.hit_lines.clear();
  c.hit_ends.clear();
  c.hit_numbers.clear();
}

// While the oldest chunk is not searched yet, the scan's thread searches
// the next one that no worker has taken, rather than wait; without workers
// it searches them all.
void ParallelSearch::write_oldest() {
  Chunk& oldest = chunk(written_);
  {
    std::unique_lock lock(mutex_);
    while (!oldest.searched) {
      if (taken_ == submitted_) {
        wait_for_search(lock, [&] { return oldest.searched || taken_ < submitted_; });
        continue;
      }
      Chunk& c = chunk(taken_++);
      lock.unlock();
      search(c, readers_.back());
      lock.lock();
      mark_searched(c, lock);
    }
    ++written_;
  }
  write_hits(oldest, oldest.line_before, oldest.begin + oldest.used);
}

// The listed hits of a chunk whose first searched record follows line
// `line_before`, their numbers filled in; then, if the list was full, the lines
// from its first hit not listed up to `end` are searched again here,
// straight into the sink.
void ParallelSearch::write_hits(Chunk& chunk, std::int32_t line_before, std::size_t end) const {
  const std::vector<std::uint32_t>& ends = chunk.hit_ends;
  char* lines = chunk.hit_lines.data();
  std::uint32_t from = 0;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    lay_out_line_number(line_after(line_before, static_cast<std::uint64_t>(chunk.hit_numbers[k])), lines + from);
    from = ends[k];
  }
  if (!ends.empty()) sink_.lines({lines, from}, ends);
  if (!chunk.more_hits) return;
  const Unlisted& h = chunk.first_unlisted;
  std::int32_t before = line_after(line_before, static_cast<std::uint64_t>(h.line) - 1);
  auto records = static_cast<std::uint32_t>(std::uint64_t{chunk.records} - (static_cast<std::uint64_t>(h.line) - 1));
  search_records(matcher_, {{chunk.bytes.data() + h.at, end - h.at}, records, chunk.ends}, before, sink_);
}

// A search that cannot have the memory it needs (for its list of hits, for
// a long record, for what a block's part keeps) leaves the chunk to the
// scan's thread's own reading and searching, as a search that could not
// read does.
void ParallelSearch::search(Chunk& chunk, Reader& reader) const {
  try {
    lineio::CanDoWithout sparing;
    if (chunk.offset >= 0) return read_and_search(chunk, reader);
    list_hits(chunk, chunk.begin, chunk.used, chunk.records);
  } catch (const std::bad_alloc&) {
    give_up(chunk);
  }
}

// A part of a block becomes one that is not usable: the unit reads on from
// its block's first record not taken.  The records of added batches are
// all searched again as the chunk's hits are written, from the first one.
void ParallelSearch::give_up(Chunk& c) const {
  if (c.offset >= 0) {
    c.usable = false;
    return;
  }
  clear_hits(c);
  c.more_hits = true;
  c.first_unlisted = {1, static_cast<std::uint32_t>(c.begin)};
}

void ParallelSearch::list_hits(Chunk& chunk, std::size_t from, std::size_t size, std::uint32_t records) const {
  HitList hits(chunk, false, size);
  std::int32_t line_in_chunk = 0;
  search_records(matcher_, {{chunk.bytes.data() + from, size}, records, chunk.ends}, line_in_chunk, hits);
}

// A part of a block that is read whole (or to the end of the data), holds
// no Ctrl-Z and has a record that begins in it is searched from that
// record to the last one that ends in it.  The I/O layer reads it a piece
// at a time into the thread's buffer, which stays in the processor's
// cache, and hands out the whole records of each piece, which are
// searched and counted there; only what the scan's thread needs of the
// part is kept in the chunk.
void ParallelSearch::read_and_search(Chunk& c, Reader& reader) const {
  c.got = c.tail = c.tail_at = 0;
  c.first = lineio::npos;
  c.records = 0;
  c.usable = c.more_hits = false;
  clear_hits(c);
  c.bytes.clear();
  c.sampled = 0;
  HitList hits(c, true, c.size);
  std::int32_t line_in_chunk = 0;
  lineio::PartRecords part(*c.file, reader.piece, piece_size(), &reader.marks);
  part.start(c.offset, c.size);
  lineio::PartRecords::Piece piece;
  while (part.next(piece)) {
    if (piece.began) append(c.bytes, piece.head.data(), piece.head.size());
    const lineio::RecordBatch& batch = piece.records;
    if (c.more_hits) {
      append(c.bytes, batch.bytes.data(), batch.bytes.size());
    } else if (batch.records > 0) {
      search_records(matcher_, batch, line_in_chunk, hits);
      const char* end = batch.bytes.data() + batch.bytes.size();
      if (c.more_hits) append(c.bytes, hits.unlisted(), static_cast<std::size_t>(end - hits.unlisted()));
    }
    if (c.sampling) count_samples(c, reader, batch.bytes.data(), piece.at, piece.at + batch.bytes.size());
    c.records += batch.records;
  }
  c.got = part.got();
  c.first = part.first();
  c.tail = part.tail();
  if (!part.usable()) return;
  c.tail_at = c.bytes.size();
  std::span<const char> tail = part.tail_bytes();
  append(c.bytes, tail.data(), tail.size());
  c.bytes.resize(c.bytes.size() + lineio::records_readable_after, 0);
  c.usable = true;
}

// Counts what the learning would count of the records from offset `from`
// to `to` of the part, which are at `records`: the samples are placed from
// the part's first record on.
void ParallelSearch::count_samples(Chunk& c, Reader& reader, const char* records, std::size_t from,
                                   std::size_t to) const {
  c.sampled += reader.fork.count_at({records, to - from}, from - c.first);
}

// A piece: the bytes of a part read at a time into a thread's buffer.
std::size_t ParallelSearch::piece_size() const { return std::max<std::size_t>(block_ / pieces_a_block, 1); }

// A part of the file at its turn, or once all of its parts are claimed, a
// part of the next file.
bool ParallelSearch::can_claim() const {
  return reading_ && submitted_ - written_ < ring_ && (current().more() || (ahead_ && next().more()));
}

// The next part of the file (or `size` bytes of it) becomes the next
// chunk, taken at once by the thread that claims it.  Only the parts of
// the file at its turn are sampled: none is read ahead while the filter
// learns.
ParallelSearch::Chunk& ParallelSearch::claim(std::size_t size) {
  Reading& r = current().more() ? current() : next();
  Chunk& c = chunk(submitted_);
  c.file = &*r.file;
  c.offset = r.next_read;
  c.size = size;
  c.ends = r.file->ends;
  c.most_hits = std::max<std::size_t>(most_hits * size / block_, 1);
  c.searched = false;
  c.sampling = sampling_ && &r == &current() && r.next_read >= sampled_from_;
  r.next_read += static_cast<std::int64_t>(size);
  ++submitted_;
  ++taken_;
  scan_changed();
  return c;
}

// A worker takes the next chunk added, or claims the next part to read,
// as long as there is either.  A worker that claims a part while more
// are left wakes one more worker, if one is parked: so the parked
// workers are woken one by one, each by one that runs, and the scan's
// thread never spends its time waking them all.
bool ParallelSearch::run_tasks(unsigned worker) {
  if (worker >= workers_) return false;
  Reader& reader = readers_[worker];
  Lock lock(mutex_, std::defer_lock);
  take(lock);
  bool did = false;
  while (!stopping_ && (taken_ < submitted_ || can_claim())) {
    bool part = taken_ == submitted_;
    Chunk& c = part ? claim(part_) : chunk(taken_++);
    bool more = part && can_claim();
    ++busy_;
    lock.unlock();
    if (more) pool_.wake_one(workers_);
    search(c, reader);
    take(lock);
    --busy_;
    mark_searched(c, lock);
    did = true;
  }
  return did;
}

// The blocks' parts are read ahead as far as the ring of chunks allows,
// and taken in order, a block's parts once all of them can be.  Workers
// that sleep because the ring was full are woken when it is less than half
// full again, with room for many of them: this thread wakes one, after the
// lock is given up, and each woken worker the next.  The last part is the
// one that holds the end of the size the file had; a part that comes short ends the
// reading by blocks too: the file ends there, or it was cut.  Either way
// the unit's own reading goes on from the first record not taken, as it
// would.
//
// The next file, when given, is read and searched ahead by the workers
// once every part of this one is claimed, while the filter no longer
// learns: its hits do not depend on the filter, and its parts are taken at
// its turn (read_file of the same file again), as if read then.
lineio::ResumePoint ParallelSearch::read_file(const lineio::PositionedFile& file, std::size_t block,
                                              LineMatcher& matcher, TextSampler& sampler,
                                              const lineio::PositionedFile* after) {
  if (!continues_ahead(file, block)) {
    drop_ahead();
    {
      std::lock_guard lock(mutex_);
      current() = {file, 0, file.size};
      block_ = block;
      part_ = part_of(block, static_cast<unsigned>(readers_.size()));
      sampled_from_ = 0;
      ring_ = chunks_.size();
    }
    lineio::on_closing_all([this] { stop_reading(); });
    if (sampler.tuned()) {
      start_reading(sampler);
    } else {
      learn_first_block(matcher, sampler);
    }
  }
  if (after != nullptr && after->size >= 2 * static_cast<std::int64_t>(block) && !sampler.learning())
    read_ahead(*after);
  seam_.clear();
  seam_whole_ = true;
  lineio::ResumePoint at;
  while (Chunk* c = next_block()) {
    if (c->offset % static_cast<std::int64_t>(block) == 0 && !block_usable()) break;
    bool more = take_read(*c, at, sampler) && c->got == c->size;
    bool tune_now = false, wake = false, claimable = false;
    {
      std::lock_guard lock(mutex_);
      ++written_;
      sampling_ = sampler.learning();
      tune_now = tune_due_ && current().read_end - current().next_read > static_cast<std::int64_t>(bytes_in_flight);
      claimable = can_claim();
      wake = claimable && 2 * (submitted_ - written_) < ring_;
    }
    if (wake) {
      pool_.wake_one(workers_);
    } else if (claimable) {
      pool_.nudge();
    }
    if (tune_now) tune(matcher, sampler);
    if (!more) break;
  }
  if (ahead_ && !tune_due_ && all_taken()) return at;
  end_reading();
  if (tune_due_) retune(matcher, sampler);
  if (!sampler.learning()) {
    for (Reader& r : readers_) r.fork = {};
  }
  start_chunk();
  return at;
}

// The file at its turn is the one read ahead, with blocks of the same size.
bool ParallelSearch::continues_ahead(const lineio::PositionedFile& file, std::size_t block) {
  if (!ahead_) return false;
  const lineio::PositionedFile& ahead = *next().file;
  if (block != block_ || file.reader.handle() != ahead.reader.handle() || file.size != ahead.size) return false;
  std::lock_guard lock(mutex_);
  at_ = 1 - at_;
  next().file.reset();
  ahead_ = false;
  return true;
}

// The workers claim the next file's parts once the parts of this one are
// all claimed.
void ParallelSearch::read_ahead(const lineio::PositionedFile& file) {
  {
    std::lock_guard lock(mutex_);
    next() = {file, 0, file.size};
    ahead_ = true;
  }
  pool_.nudge();
}

// Every part of the file at its turn was taken: the chunks in flight, if
// any, are the next file's.
bool ParallelSearch::all_taken() {
  std::lock_guard lock(mutex_);
  return current_taken();
}

// Under the mutex.
bool ParallelSearch::current_taken() const {
  return !current().more() && (written_ == submitted_ || chunk(written_).file != &*current().file);
}

void ParallelSearch::drop_ahead() {
  if (!ahead_) return;
  end_reading();
  start_chunk();
}

// The workers claim parts of blocks from here on.  While the filter
// learns, each thread that reads blocks has a fork of the sampler for
// their samples (no part is in flight yet to count into one).
void ParallelSearch::start_reading(TextSampler& sampler) {
  bool sampling = sampler.learning();
  {
    std::lock_guard lock(mutex_);
    sampling_ = sampling;
    for (Reader& r : readers_) {
      if (sampling) sampler.merge(r.fork);
      r.fork = sampler.fork();
    }
    reading_ = true;
  }
  pool_.wake_one(workers_);
}

// A filter that has not learnt the text yet is tuned to the file's first
// block before any is searched, as the unit's own reading would tune it:
// this thread reads that block a piece at a time and counts it while no
// worker claims one.  The workers then read it again with the blocks after
// it.  A second read from the system's cache costs less than the new
// memory that would keep the block between the counting and the search.
void ParallelSearch::learn_first_block(LineMatcher& matcher, TextSampler& sampler) {
  if (count_first_block(sampler)) sampler.tune(matcher);
  start_reading(sampler);
}

// Counts the records of the first block as the I/O layer hands them out,
// up to a piece that cannot be read, or holds a Ctrl-Z; whether a tuning
// is due.  The parts of what was counted are not sampled again.
bool ParallelSearch::count_first_block(TextSampler& sampler) {
  std::size_t size = std::min<std::size_t>(block_, static_cast<std::size_t>(current().read_end));
  lineio::PartRecords part(*current().file, readers_.back().piece, piece_size());
  part.start(0, size);
  lineio::PartRecords::Piece piece;
  bool due = false;
  while (part.next(piece)) due = sampler.count(piece.records.bytes) || due;
  std::lock_guard lock(mutex_);
  sampled_from_ = static_cast<std::int64_t>(part.tail());
  return due;
}

// The oldest part not taken, once it is searched (the first of a block,
// once every part of that block is); nullptr when the file has no more.
// Beside one or two workers this thread reads and searches a part itself
// when every worker is busy and the ring has room: its share of the
// searching counts.  Beside more it does not: taking their hits in order,
// without the delay of a part of its own, counts more.
ParallelSearch::Chunk* ParallelSearch::next_block() {
  std::unique_lock lock(mutex_);
  Chunk* oldest = nullptr;
  auto helps = [this] { return workers_ <= most_helped && busy_ >= workers_ && can_claim(); };
  auto ready = [&] {
    oldest = &chunk(written_);
    return written_ < submitted_ && oldest->file == &*current().file && oldest->searched &&
           (oldest->offset % static_cast<std::int64_t>(block_) != 0 || block_searched());
  };
  auto next = [&] { return ready() || current_taken() || helps(); };
  for (;;) {
    wait_for_search(lock, next);
    if (ready()) return oldest;
    if (current_taken()) return nullptr;
    Chunk& c = claim(part_);
    lock.unlock();
    search(c, readers_.back());
    take(lock);
    mark_searched(c, lock);
  }
}

// The end of the block that the oldest chunk begins.
std::int64_t ParallelSearch::oldest_block_end() const {
  return chunk(written_).offset + static_cast<std::int64_t>(block_);
}

// Whether `flag` is set in every claimed part of that block.
bool ParallelSearch::every_part(bool Chunk::*flag) const {
  std::int64_t end = oldest_block_end();
  for (std::uint64_t k = written_; k < submitted_; ++k) {
    const Chunk& c = chunk(k);
    if (c.offset >= end || c.file != &*current().file) break;
    if (!(c.*flag)) return false;
  }
  return true;
}

// Whether every part of that block has been claimed and searched, as far
// as the file's size goes.
bool ParallelSearch::block_searched() const {
  return current().next_read >= std::min(oldest_block_end(), current().read_end) && every_part(&Chunk::searched);
}

// Whether every part of that block can be taken: a block's records are
// taken only when all of it was read, as the unit reads a block whole, so
// that a part that could not be read gives the unit's failure at the
// block's first record.
bool ParallelSearch::block_usable() {
  std::lock_guard lock(mutex_);
  return every_part(&Chunk::usable);
}

// The hits of the records that the seam and the part's head make, then
// the part's own; its records are counted, and sampled for the tuning of
// the filter.
bool ParallelSearch::take_read(Chunk& c, lineio::ResumePoint& at, TextSampler& sampler) {
  if (!c.usable) return false;
  if (c.offset > 0 && !search_seam(c, at)) return false;
  write_hits(c, line_before_, c.tail_at);
  line_before_ = line_after(line_before_, c.records);
  at.records += c.records;
  at.offset = c.offset + static_cast<std::int64_t>(c.tail);
  keep_seam(c);
  if (sampler.note_counted(c.sampled)) tune_due_ = true;
  return true;
}

// The seam is the start of a record; the part's first record begins after
// its end, so the seam and the part's head are whole records.
// A seam that cannot have the memory to be joined is taken as one that is
// not whole: the unit reads on from it.
bool ParallelSearch::search_seam(const Chunk& c, lineio::ResumePoint& at) {
  if (!seam_whole_ || c.first > block_) return false;
  try {
    lineio::CanDoWithout sparing;
    seam_.insert(seam_.end(), c.bytes.data(), c.bytes.data() + c.first);
    seam_.resize(seam_.size() + lineio::records_readable_after, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t n = seam_.size() - lineio::records_readable_after;
  lineio::RecordRun run = lineio::whole_records({seam_.data(), n}, n, c.ends);
  if (run.next != n) return false;
  search_records(matcher_, {{seam_.data(), n}, run.records, c.ends}, line_before_, sink_);
  at.records += run.records;
  return true;
}

void ParallelSearch::keep_seam(const Chunk& c) {
  std::size_t n = c.got - c.tail;
  seam_whole_ = n <= block_;
  seam_.clear();
  if (!seam_whole_) return;
  try {
    lineio::CanDoWithout sparing;
    append(seam_, c.bytes.data() + c.tail_at, n);
  } catch (const std::bad_alloc&) {
    seam_whole_ = false;
  }
}

// The filter changes only while no part is claimed or searched.  A
// tuning that falls due near the end of a file waits for it, when no block
// is searched anyway; one that falls due further from it stops the reading
// until the blocks in flight are searched.  After a tuning that ends the
// learning, no part claimed is sampled.
void ParallelSearch::tune(LineMatcher& matcher, TextSampler& sampler) {
  {
    std::unique_lock lock(mutex_);
    reading_ = false;
    wait_until_idle(lock);
    retune(matcher, sampler);
    sampling_ = sampler.learning();
    reading_ = true;
  }
  pool_.wake_all();
}

// Every reader's counts since the last tuning are merged into the
// sampler's, and the matcher is built again, tuned to them.
void ParallelSearch::retune(LineMatcher& matcher, TextSampler& sampler) {
  for (Reader& r : readers_) sampler.merge(r.fork);
  sampler.tune(matcher);
  tune_due_ = false;
}

void ParallelSearch::wait_until_idle(Lock& lock) {
  wait_for_search(lock, [this] { return busy_ == 0; });
}

// The scan's thread, when it sleeps, is woken only once what it waits for
// is so: a wake-up that finds it still waiting costs the thread that wakes
// it a call to the system, and the scan's thread the wake-up, for nothing.
// The wake-up is sent with the lock given up: the scan's thread takes the
// lock as it wakes, and would only wait for it again.
void ParallelSearch::mark_searched(Chunk& c, Lock& lock) {
  c.searched = true;
  scan_changed();
  if (scan_sleeping_ == 0 || !scan_awaits_()) return;
  lock.unlock();
  lineio::wake_sleepers(scan_changes_, false);
  take(lock);
}

void ParallelSearch::scan_changed() { scan_changes_.fetch_add(1, std::memory_order_relaxed); }

// The scan's thread waits for the end of a search: what it waits for is
// left where the threads that end searches look at it.
template <class Ready>
void ParallelSearch::wait_for_search(Lock& lock, Ready ready) {
  scan_awaits_ = {[](const void* r) { return (*static_cast<const Ready*>(r))(); }, &ready};
  wait_for(lock, scan_sleeping_, scan_changes_, ready);
}

// Takes the lock, trying a few times without sleeping first: it is held
// only for short sections, and a thread that sleeps for it waits for the
// wake-up too, which on an idle machine costs far more than the section.
void ParallelSearch::take(Lock& lock) {
  for (int k = 0; k < lock_tries; ++k) {
    if (lock.try_lock()) return;
    spin_pause();
  }
  lock.lock();
}

// Waits under `lock` until ready(): for a few microseconds without the
// lock and without sleeping, looking again under the lock each time the
// count of `changes` that may bear on it moves (a change that is not yet
// what it waits for does not end the look), then asleep on `changes`
// (lineio::sleep_while), counted in `sleepers` so that whoever changes
// what it waits for wakes it.  The count is read under the lock, and
// moves under it at every change: a change after the look makes the
// sleep end at once.  The short look saves the sleep and the wake-up when what it waits
// for is at hand; meanwhile the processor is only told that this thread
// waits, and the system is never called, so that the look neither gives
// the processor away nor holds it from the thread it waits for any longer
// than that.
template <class Ready>
void ParallelSearch::wait_for(Lock& lock, unsigned& sleepers, std::atomic<std::uint32_t>& changes, Ready ready) {
  if (ready()) return;
  auto until = std::chrono::steady_clock::now() + spin_time;
  while (std::chrono::steady_clock::now() < until) {
    std::uint32_t seen = changes.load(std::memory_order_relaxed);
    lock.unlock();
    while (changes.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < until) {
      for (int k = 0; k < 16 && changes.load(std::memory_order_relaxed) == seen; ++k) spin_pause();
    }
    take(lock);
    if (ready()) return;
  }
  while (!ready()) {
    ++sleepers;
    std::uint32_t seen = changes.load(std::memory_order_relaxed);
    lock.unlock();
    lineio::sleep_while(changes, seen);
    take(lock);
    --sleepers;
  }
}

// The blocks read ahead and not taken are never written, nor are those of
// the next file; the scan's thread waits for those still being read or
// searched.
void ParallelSearch::end_reading() {
  lineio::on_closing_all(nullptr);
  std::unique_lock lock(mutex_);
  reading_ = false;
  wait_until_idle(lock);
  written_ = taken_ = submitted_;
  ahead_ = false;
  for (Reading& r : readings_) r.file.reset();
  ring_ = batch_chunks_;
}

// A write that fails ends the run from inside the taking of the blocks:
// no worker may be reading the file when its handle is closed.
void ParallelSearch::stop_reading() {
  std::unique_lock lock(mutex_);
  reading_ = false;
  wait_until_idle(lock);
}

}  // namespace kovlat
