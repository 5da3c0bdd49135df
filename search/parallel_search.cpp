#include "search/parallel_search.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace kovlat {
namespace {

// A chunk is handed to a worker once the next batch would take it past
// its size or past this many records; a batch larger than that makes a
// chunk of its own.  The count of records bounds the list of hits.
constexpr std::uint32_t chunk_records = 16384;

// Two chunks a worker keep every worker busy while the scan's thread reads
// and writes; past 32 the memory, not the speed, grows.
constexpr std::size_t most_chunks = 32;

}  // namespace

// The hits of one chunk, as the searcher finds them.
class ParallelSearch::HitList {
 public:
  explicit HitList(Chunk& chunk) : chunk_(chunk) {}

  void hit(std::int32_t LINENO, const char* text, std::size_t n) {
    auto at = static_cast<std::uint32_t>(text - chunk_.bytes.data());
    chunk_.hits.push_back({LINENO, at, static_cast<std::uint32_t>(n)});
  }

 private:
  Chunk& chunk_;
};

// A thread that cannot be started leaves the search to those that could;
// with none at all, the scan's thread searches each chunk as it writes it.
// An interruption reaches the scan's thread alone, which saves the report
// while no other thread writes it.
ParallelSearch::ParallelSearch(const LineMatcher& matcher, unsigned workers, std::size_t chunk_size,
                               const HitSink& sink)
    : matcher_(matcher), sink_(sink), chunk_size_(chunk_size), chunks_(std::clamp<std::size_t>(2 * std::size_t{workers}, 2, most_chunks)) {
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

void ParallelSearch::add(const lineio::RecordBatch& batch) {
  Chunk* c = &filling();
  if (c->used > 0 && (c->used + batch.bytes.size() > chunk_size_ || c->records + batch.records > chunk_records)) {
    submit();
    c = &filling();
  }
  std::size_t need = c->used + batch.bytes.size() + lineio::records_readable_after;
  if (c->bytes.size() < need) c->bytes.resize(need);
  std::memcpy(c->bytes.data() + c->used, batch.bytes.data(), batch.bytes.size());
  c->used += batch.bytes.size();
  c->records += batch.records;
  LINENO_ = LINENO_after(LINENO_, batch.records);
}

// With nothing in flight, the records added are searched where they were
// read: handing them to a worker would only add the wait for it.  So is a
// file that fits in one chunk.
void ParallelSearch::finish() {
  if (written_ == submitted_) return search_here();
  if (filling().used > 0) submit();
  while (written_ < submitted_) write_oldest();
}

void ParallelSearch::search_here() {
  Chunk& c = filling();
  if (c.used == 0) return;
  search(c);
  write_hits(c);
  start_chunk();
}

ParallelSearch::Chunk& ParallelSearch::filling() { return chunks_[submitted_ % chunks_.size()]; }

void ParallelSearch::start_chunk() {
  Chunk& c = filling();
  c.used = 0;
  c.records = 0;
  c.LINENO = LINENO_;
  c.hits.clear();
  c.searched = false;
}

// The chunk to be filled next must have had its hits written.
void ParallelSearch::submit() {
  {
    std::lock_guard lock(mutex_);
    ++submitted_;
  }
  queued_.notify_one();
  if (submitted_ - written_ == chunks_.size()) write_oldest();
  start_chunk();
}

// Without workers the scan's thread searches the chunk itself.
void ParallelSearch::write_oldest() {
  Chunk& c = chunks_[written_ % chunks_.size()];
  if (workers_.empty()) {
    search(c);
  } else {
    std::unique_lock lock(mutex_);
    searched_.wait(lock, [&c] { return c.searched; });
  }
  ++written_;
  write_hits(c);
}

void ParallelSearch::write_hits(const Chunk& chunk) {
  for (const Hit& h : chunk.hits) sink_.hit(h.LINENO, chunk.bytes.data() + h.at, h.n);
}

void ParallelSearch::search(Chunk& chunk) const {
  HitList hits(chunk);
  std::int32_t LINENO = chunk.LINENO;
  search_records(matcher_, {chunk.bytes.data(), chunk.used}, chunk.records, LINENO, HitSink(hits));
}

void ParallelSearch::work() {
  for (;;) {
    Chunk* c = nullptr;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || taken_ < submitted_; });
      if (stopping_) return;
      c = &chunks_[taken_++ % chunks_.size()];
    }
    search(*c);
    {
      std::lock_guard lock(mutex_);
      c->searched = true;
    }
    searched_.notify_one();
  }
}

}  // namespace kovlat
