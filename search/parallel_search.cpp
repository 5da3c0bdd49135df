#include "search/parallel_search.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "lineio/records.h"
#include "lineio/text_codes.h"

namespace kovlat {
namespace {

// Two chunks a worker keep every worker busy while the scan's thread reads
// and writes, as long as the chunks in flight hold no more than this many
// bytes.  A hit takes 8 bytes and a line that holds one at least 3 (a
// character, its CR and the byte after it), so their lists of hits take at
// most 8/3 of that again: 44 MiB in all.
constexpr std::size_t bytes_in_flight = 12 << 20;

std::size_t chunks_for(unsigned threads, std::size_t chunk_size) {
  std::size_t by_memory = bytes_in_flight / std::max<std::size_t>(chunk_size, 1);
  return std::clamp<std::size_t>(std::min(2 * std::size_t{threads}, by_memory), 2, 128);
}

// The characters of the line at `text` that the searcher hands out: up to
// its CR, at most line_read_width.
std::size_t searched_length(const char* text) {
  const void* cr = std::memchr(text, '\r', line_read_width);
  return cr == nullptr ? line_read_width : static_cast<std::size_t>(static_cast<const char*>(cr) - text);
}

// Where the first record of a block read at an offset surely begins: after
// the first CR that has a byte other than a CR before it, and the byte
// that CR takes.  Whatever came before, such a CR ends a record: after a
// record's character it ends that record, and after a byte taken by a CR
// it ends an empty one.  npos when the block holds no such CR with the byte
// it takes.
std::size_t first_record(const char* p, std::size_t n) {
  for (std::size_t from = 1; from < n;) {
    const void* found = std::memchr(p + from, lineio::cr, n - from);
    if (found == nullptr) return lineio::npos;
    auto c = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    if (p[c - 1] != lineio::cr) return c + 2 <= n ? c + 2 : lineio::npos;
    from = c + 1;
  }
  return lineio::npos;
}

}  // namespace

// The hits of one chunk, as the searcher finds them.
class ParallelSearch::HitList {
 public:
  explicit HitList(Chunk& chunk) : chunk_(chunk) {}

  // The length is not kept: searched_length(text) tells it again.
  void hit(std::int32_t LINENO, const char* text, std::size_t) {
    chunk_.hits.push_back({LINENO, static_cast<std::uint32_t>(text - chunk_.bytes.data())});
  }

 private:
  Chunk& chunk_;
};

// A thread that cannot be started leaves the search to those that could,
// and to the scan's thread, which searches whenever it would wait.
// An interruption reaches the scan's thread alone, which saves the report
// while no other thread writes it.
ParallelSearch::ParallelSearch(const LineMatcher& matcher, unsigned workers, std::size_t chunk_size,
                               const HitSink& sink)
    : matcher_(matcher), sink_(sink), chunk_size_(chunk_size), chunks_(chunks_for(workers + 1, chunk_size)) {
  lineio::start_threads([this, workers] {
    try {
      for (unsigned k = 0; k < workers; ++k) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
  });
}

ParallelSearch::~ParallelSearch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ParallelSearch::begin_file() {
  LINENO_ = 0;
  filling().LINENO = 0;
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
  LINENO_ = LINENO_after(LINENO_, batch.records);
  if (large) submit();
}

void ParallelSearch::copy(const lineio::RecordBatch& batch) {
  Chunk& c = filling();
  std::size_t need = c.used + batch.bytes.size() + lineio::records_readable_after;
  if (c.bytes.size() < need) c.bytes.resize(need);
  std::memcpy(c.bytes.data() + c.used, batch.bytes.data(), batch.bytes.size());
  c.used += batch.bytes.size();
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
  Chunk& last = filling();
  if (last.used > 0) search(last);
  while (written_ < submitted_) write_oldest();
  if (last.used == 0) return;
  write_hits(last);
  start_chunk();
}

ParallelSearch::Chunk& ParallelSearch::filling() { return chunks_[submitted_ % chunks_.size()]; }

void ParallelSearch::start_chunk() {
  Chunk& c = filling();
  c.begin = 0;
  c.used = 0;
  c.records = 0;
  c.LINENO = LINENO_;
  c.hits.clear();
  c.searched = false;
  c.offset = -1;
}

// The chunk to be filled next must have had its hits written.  A chunk
// has no more hits than records: room for them all is made here, so that
// the list never moves and takes memory only as it fills.
//
// A worker is woken only when more chunks wait than workers are busy, who
// take the next chunk themselves: waking one costs the scan's thread more
// than a cheap search of the chunk costs a worker.
void ParallelSearch::submit() {
  filling().hits.reserve(filling().records);
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++submitted_;
    wake = submitted_ - taken_ > busy_;
  }
  if (wake) queued_.notify_one();
  if (submitted_ - written_ == chunks_.size()) write_oldest();
  start_chunk();
}

// While the oldest chunk is not searched yet, the scan's thread searches
// the next one that no worker has taken, rather than wait; without workers
// it searches them all.
ParallelSearch::Chunk& ParallelSearch::searched_oldest() {
  Chunk& oldest = chunks_[written_ % chunks_.size()];
  std::unique_lock lock(mutex_);
  while (!oldest.searched) {
    if (taken_ == submitted_) {
      searched_.wait(lock);
      continue;
    }
    Chunk& c = chunks_[taken_++ % chunks_.size()];
    lock.unlock();
    search(c);
    lock.lock();
    c.searched = true;
  }
  return oldest;
}

void ParallelSearch::write_oldest() {
  Chunk& oldest = searched_oldest();
  ++written_;
  write_hits(oldest);
}

void ParallelSearch::write_hits(const Chunk& chunk) const {
  for (const Hit& h : chunk.hits) {
    const char* text = chunk.bytes.data() + h.at;
    sink_.hit(h.LINENO, text, searched_length(text));
  }
}

void ParallelSearch::search(Chunk& chunk) const {
  if (chunk.offset >= 0) return read_and_search(chunk);
  HitList hits(chunk);
  std::int32_t LINENO = chunk.LINENO;
  search_records(matcher_, {chunk.bytes.data() + chunk.begin, chunk.used}, chunk.records, LINENO, HitSink(hits));
}

// A block that is read whole (or to the end of the data), holds no Ctrl-Z
// and has a record that begins in it is searched from that record to the
// last one that ends in it.  The first block of the file begins with a
// record.
void ParallelSearch::read_and_search(Chunk& c) const {
  if (c.bytes.size() < block_ + lineio::records_readable_after) c.bytes.resize(block_ + lineio::records_readable_after);
  lineio::SysResult r = reader_->read(c.offset, c.bytes.data(), block_);
  if (!r.ok()) return;
  const char* p = c.bytes.data();
  c.got = static_cast<std::size_t>(r.value);
  if (std::memchr(p, lineio::ctrl_z, c.got) != nullptr) return;
  c.first = c.offset == 0 ? 0 : first_record(p, c.got);
  if (c.first == lineio::npos) return;
  lineio::RecordRun run = lineio::whole_records({p + c.first, c.got - c.first}, c.got - c.first);
  c.records = run.records;
  c.tail = c.first + run.next;
  c.usable = true;
  HitList hits(c);
  std::int32_t LINENO = 0;
  search_records(matcher_, {p + c.first, run.next}, run.records, LINENO, HitSink(hits));
}

void ParallelSearch::work() {
  for (;;) {
    Chunk* c = nullptr;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || taken_ < submitted_; });
      if (stopping_) return;
      c = &chunks_[taken_++ % chunks_.size()];
      ++busy_;
    }
    search(*c);
    {
      std::lock_guard lock(mutex_);
      c->searched = true;
      --busy_;
    }
    searched_.notify_one();
  }
}

// The blocks are read ahead as far as the ring of chunks allows, and taken
// in order.  The last block is the one that holds the end of the size the
// file had; a block that comes short of a whole block ends the reading by
// blocks too: the file ends there, or it was cut.  Either way the unit's
// own reading goes on from the first record not taken, as it would.
lineio::ResumePoint ParallelSearch::read_file(const lineio::PositionedFile& file, std::size_t block,
                                              LineMatcher& matcher) {
  {
    std::lock_guard lock(mutex_);
    reader_ = &file.reader;
    block_ = block;
  }
  seam_.clear();
  seam_whole_ = true;
  lineio::ResumePoint at;
  std::int64_t next = 0;
  for (bool going = true; going;) {
    while (next < file.size && submitted_ - written_ < chunks_.size()) {
      submit_read(next);
      next += static_cast<std::int64_t>(block);
    }
    if (written_ == submitted_) break;
    Chunk& oldest = searched_oldest();
    ++written_;
    going = take_read(oldest, at, matcher) && oldest.got == block;
  }
  drop_unwritten();
  start_chunk();
  return at;
}

void ParallelSearch::submit_read(std::int64_t offset) {
  Chunk& c = filling();
  c.offset = offset;
  c.begin = c.used = c.got = c.first = c.tail = 0;
  c.records = 0;
  c.LINENO = 0;
  c.usable = false;
  c.hits.clear();
  c.searched = false;
  {
    std::lock_guard lock(mutex_);
    ++submitted_;
  }
  queued_.notify_one();
}

// The hits of the records that the seam and the block's head make, then
// the block's own; its records are counted, and sampled for the tuning of
// the filter, which waits until no search is under way.
bool ParallelSearch::take_read(const Chunk& c, lineio::ResumePoint& at, LineMatcher& matcher) {
  if (!c.usable) return false;
  if (c.offset > 0 && !search_seam(c, at)) return false;
  for (const Hit& h : c.hits) {
    const char* text = c.bytes.data() + h.at;
    sink_.hit(LINENO_after(LINENO_, static_cast<std::uint64_t>(h.LINENO)), text, searched_length(text));
  }
  LINENO_ = LINENO_after(LINENO_, c.records);
  at.records += c.records;
  at.offset = c.offset + static_cast<std::int64_t>(c.tail);
  keep_seam(c);
  if (matcher.count({c.bytes.data() + c.first, c.tail - c.first})) {
    wait_all_searched();
    matcher.tune_to_counts();
  }
  return true;
}

// The seam is the start of a record; the block's first record begins after
// its end, so the seam and the block's head are whole records.
bool ParallelSearch::search_seam(const Chunk& c, lineio::ResumePoint& at) {
  if (!seam_whole_ || c.first > block_) return false;
  seam_.insert(seam_.end(), c.bytes.data(), c.bytes.data() + c.first);
  std::size_t n = seam_.size();
  lineio::RecordRun run = lineio::whole_records(seam_, n);
  if (run.next != n) return false;
  seam_.resize(n + lineio::records_readable_after);
  search_records(matcher_, {seam_.data(), n}, run.records, LINENO_, sink_);
  at.records += run.records;
  return true;
}

void ParallelSearch::keep_seam(const Chunk& c) {
  std::size_t n = c.got - c.tail;
  seam_whole_ = n <= block_;
  seam_.clear();
  if (seam_whole_) seam_.insert(seam_.end(), c.bytes.data() + c.tail, c.bytes.data() + c.got);
}

// Every chunk submitted is searched, by a worker or by this thread.
void ParallelSearch::wait_all_searched() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (taken_ < submitted_) {
      Chunk& c = chunks_[taken_++ % chunks_.size()];
      lock.unlock();
      search(c);
      lock.lock();
      c.searched = true;
    } else if (busy_ == 0) {
      return;
    } else {
      searched_.wait(lock);
    }
  }
}

// The blocks read ahead that are not taken are never read or searched; the
// scan's thread waits for those being searched.
void ParallelSearch::drop_unwritten() {
  std::unique_lock lock(mutex_);
  while (taken_ < submitted_) chunks_[taken_++ % chunks_.size()].searched = true;
  searched_.wait(lock, [this] { return busy_ == 0; });
  written_ = submitted_;
  reader_ = nullptr;
}

}  // namespace kovlat
