#include "search/parallel_search.h"

#include <algorithm>
#include <cstring>
#include <system_error>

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
void ParallelSearch::write_oldest() {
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
  lock.unlock();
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
  HitList hits(chunk);
  std::int32_t LINENO = chunk.LINENO;
  search_records(matcher_, {chunk.bytes.data() + chunk.begin, chunk.used}, chunk.records, LINENO, HitSink(hits));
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

}  // namespace kovlat
