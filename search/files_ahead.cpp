#include "search/files_ahead.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "lineio/system.h"
#include "search/hit_line.h"
#include "search/phases.h"
#include "search/searcher.h"

namespace kovlat {
namespace {

// A window of this many names, and of this many bytes of hit lines made
// ahead and not yet put out: memory stays flat however long the list.
// The list is read ahead again once a quarter of the window is free, so
// that the workers are woken once for many names, not once for each.
// The window is wide enough that on a machine busy with other work, where
// the scan's thread may wait a while for a processor, the workers still
// have names to prepare when it comes back.  A file that is left open for
// its turn (one too large to search ahead) is held open only within the
// first `most_held_open` names of the window: far ahead, it is closed
// again and opened at its turn, so that the handles held ahead stay few.
constexpr std::size_t most_files = 1024;
constexpr std::size_t most_bytes = 16 << 20;
constexpr std::size_t read_again_at = most_files / 4;
constexpr std::uint64_t most_held_open = 256;

// A worker claims up to this many names at once, fewer when few wait: one
// claim for several small files, and the files at the front still spread
// over the workers.
constexpr std::uint64_t most_claimed = 8;
constexpr std::uint64_t names_a_worker = 16;

// A file of up to this many small files' bytes, and never more than a few
// megabytes, may be searched by one worker a piece at a time: the scan's
// thread that waits for it at its turn waits a few milliseconds at most.
// It is, only while the scan's thread is at least `streamed_after` names
// before it: one that is due next is searched faster by all the threads,
// a part each.  A worker reads it in pieces of a quarter of a small file,
// keeps a record that is not whole of up to half one, and hit lines of up
// to most_streamed_hits bytes, and of no more than a worker's share of the
// hit lines held ahead (most_bytes), so that the files being streamed on
// every worker at once hold no more than those; a file beyond these is
// left to its turn.
constexpr std::size_t streamed_smalls = 16;
constexpr std::size_t most_streamed = 8 << 20;
constexpr std::uint64_t streamed_after = 2;
constexpr std::size_t most_streamed_hits = 2 << 20;

// What a name goes through; the scan's thread reads what was made for it
// only once it is prepared.
// A slot's state is told with the number of the name it holds (tag), so
// that a worker whose claim was taken over and whose slots were filled
// with later names since can tell that they are no longer its names.
constexpr int waiting = 0;
constexpr int claimed = 1;
constexpr int prepared = 2;
constexpr int started = 3;  // claimed, and its preparing begun

constexpr std::uint64_t tag(std::uint64_t k, int state) { return k * 4 + static_cast<std::uint64_t>(state); }
constexpr int state_of(std::uint64_t tag) { return static_cast<int>(tag & 3); }

int state_of(const FilesAhead::Listed& listed, std::memory_order order) { return state_of(listed.state.load(order)); }

// Takes name k, claimed and not begun, for the thread that calls it: false
// when its preparing has begun elsewhere, or its slot holds another name.
bool start(FilesAhead::Listed& listed, std::uint64_t k) {
  std::uint64_t expected = tag(k, claimed);
  return listed.state.compare_exchange_strong(expected, tag(k, started), std::memory_order_acq_rel);
}

// The hit lines of one file, laid out as the report has them, each with
// the room after it that lineio::write_records takes.
class HitLines final : public HitSink {
 public:
  explicit HitLines(FilesAhead::Listed& listed) : listed_(listed) {}

  void hit(std::int32_t line, const char* text, std::size_t n) override {
    char laid_out[longest_laid_out_line];
    std::size_t length = lay_out_hit_line(line, text, n, laid_out) + lineio::line_end_room;
    listed_.hits.append(laid_out, length);
    listed_.ends.push_back(static_cast<std::uint32_t>(listed_.hits.size()));
  }

 private:
  FilesAhead::Listed& listed_;
};

std::size_t held_by(const FilesAhead::Listed& listed) {
  return listed.hits.size() + listed.ends.size() * sizeof(std::uint32_t);
}

// A slot keeps the room of its hit lines for the next name, unless that
// room is large.
constexpr std::size_t kept_room = 8 << 10;

void empty(FilesAhead::Listed& listed) {
  listed.is_end = false;
  listed.end = {};
  listed.end_at = -1;
  listed.file.reset();
  listed.searched = false;
  listed.records = 0;
  listed.hits.clear();
  listed.ends.clear();
  if (listed.hits.capacity() > kept_room) std::string().swap(listed.hits);
  if (listed.ends.capacity() * sizeof(std::uint32_t) > kept_room) std::vector<std::uint32_t>().swap(listed.ends);
}

// The room that the scan's own work needs can still be had.
bool room_left(std::size_t keep_free) {
  std::unique_ptr<char[]> room(new (std::nothrow) char[keep_free]);
  return room != nullptr;
}

}  // namespace

FilesAhead::FilesAhead(const CRITERIA& criteria, WorkPool& pool, unsigned workers, std::size_t small,
                       std::size_t keep_free)
    : matcher_(criteria),
      small_(small),
      streamed_below_(std::min(streamed_smalls * small, most_streamed)),
      streamed_hits_(std::min(most_streamed_hits, most_bytes / std::max(workers, 1u))),
      report_(lineio::unit_identity(report_unit)),
      slots_(most_files),
      pool_(pool),
      buffers_(std::min(workers, pool.workers()) + 1) {
  start_workers(keep_free);
}

// Each of the pool's workers gets the buffer that its largest file
// fills, while the room of the scan's own work is left: a worker that
// cannot have it leaves the names to the others and to the scan's thread.
// The buffers are had before the workers join, so that a worker never
// waits for memory that another's first reads are mapping.
void FilesAhead::start_workers(std::size_t keep_free) {
  lineio::CanDoWithout sparing;
  std::size_t room = small_ + 2 + lineio::records_readable_after;
  unsigned ready = 0;
  try {
    for (; ready + 1 < buffers_.size() && room_left(keep_free + room); ++ready) buffers_[ready].bytes.resize(room);
  } catch (const std::bad_alloc&) {
  }
  workers_ = ready;
  if (ready > 0) pool_.serve(*this, false);
}

// The workers leave once their names are prepared, and the files opened
// ahead that no unit took are closed.
FilesAhead::~FilesAhead() {
  opening_ = false;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  pool_.leave(*this);
  for (std::uint64_t k = first_; k < read_; ++k)
    if (at(k).file) lineio::close_ahead(*at(k).file);
}

// Through the list's unit, record by record, as the scan reads it; a
// failure ends the reading ahead and waits for its turn.  A record read
// when the name before it is done is read at its turn, and its end, if it
// is one, is the end of the list.
void FilesAhead::read_list() {
  std::size_t ahead = static_cast<std::size_t>(read_ - first_);
  if (list_ended_ || (ahead > 0 && most_files - ahead < read_again_at)) return;
  while (!list_ended_ && read_ - first_ < most_files) {
    Listed& listed = at(read_);
    std::int64_t end_at = -1;
    lineio::IoStatus s = read_ == first_ ? lineio::read_record(list_unit, name_width, listed.FILENAME)
                                         : lineio::read_record_ahead(list_unit, name_width, listed.FILENAME, end_at);
    if (s != lineio::status::ok) {
      listed.is_end = list_ended_ = true;
      listed.end = lineio::hold_failure(s);
      listed.end_at = end_at;
    } else {
      std::int32_t length = 0;
      ICLEN(length, listed.FILENAME.data(), name_width);
      if (length == 0) continue;
    }
    listed.state.store(tag(read_, waiting), std::memory_order_relaxed);
    ++read_;
  }
  {
    std::lock_guard lock(mutex_);
    names_ = list_ended_ ? read_ - 1 : read_;
  }
  pool_.wake_all();
}

// Under the mutex.  Nothing while paused, while no more is opened ahead,
// or while the hit lines held ahead are too many.
bool FilesAhead::claimable() const {
  return !paused_ && opening_ && held_bytes_.load(std::memory_order_relaxed) <= most_bytes && next_claim_ < names_;
}

FilesAhead::Claim FilesAhead::claim() {
  if (!claimable()) return {};
  std::uint64_t n = std::clamp((names_ - next_claim_) / names_a_worker, std::uint64_t{1}, most_claimed);
  Claim c{next_claim_, next_claim_ + n};
  for (std::uint64_t k = c.from; k < c.to; ++k) at(k).state.store(tag(k, claimed), std::memory_order_relaxed);
  next_claim_ = c.to;
  return c;
}

// One worker is woken, and it wakes the next while names are left to
// claim: each wake costs the thread that makes it, and the scan's thread
// makes one at most for many names.
void FilesAhead::wake_idle() { pool_.wake_one(workers_); }

// Opened ahead, and a small file read whole and searched, or one of a few
// megabytes read and searched a piece at a time.  A file that could not be
// read as it was at its open, or whose hit lines cannot have their memory,
// is left to its unit.
void FilesAhead::prepare(Listed& listed, ReadRoom& room, bool may_stream, bool may_hold) const {
  try {
    lineio::CanDoWithout sparing;
    listed.file = lineio::open_ahead(std::string_view(listed.FILENAME.data(), name_width), report_);
    if (!listed.file) return;
    if (listed.file->size < static_cast<std::int64_t>(small_)) {
      search_whole(listed, room);
    } else if (may_stream && listed.file->size < static_cast<std::int64_t>(streamed_below_)) {
      search_streamed(listed, room);
    }
  } catch (const std::bad_alloc&) {
    listed.searched = false;
    listed.hits.clear();
    listed.ends.clear();
  }
  if (listed.searched) {
    lineio::close_read_ahead(*listed.file);
  } else if (!may_hold) {
    lineio::close_ahead(*listed.file);
    listed.file.reset();
  }
}

void FilesAhead::search_whole(Listed& listed, ReadRoom& room) const {
  lineio::RecordBatch batch;
  if (!lineio::read_whole_records(*listed.file, room.bytes, batch, &room.marks)) return;
  HitLines lines(listed);
  std::int32_t LINENO = 0;
  search_records(matcher_, batch, LINENO, lines);
  listed.records = static_cast<std::uint32_t>(batch.records);
  listed.searched = true;
}

void FilesAhead::search_streamed(Listed& listed, ReadRoom& room) const {
  lineio::StreamedRecords file(*listed.file, room.bytes, std::max<std::size_t>(small_ / 4, 1), small_ / 2, &room.marks);
  HitLines lines(listed);
  std::int32_t LINENO = 0;
  std::uint64_t records = 0;
  lineio::RecordBatch batch;
  while (file.next(batch) && listed.hits.size() <= streamed_hits_) {
    search_records(matcher_, batch, LINENO, lines);
    records += batch.records;
  }
  if (!file.whole() || records > UINT32_MAX) {
    listed.hits.clear();
    listed.ends.clear();
    return;
  }
  listed.records = static_cast<std::uint32_t>(records);
  listed.searched = true;
}

// The name's state is written in one order of all threads (seq_cst)
// before the word the scan's thread may sleep on is rung (wake_word.h).
// (The platform's sleep on a word, not the C++ library's wait on an
// atomic, which the Windows build's library lost now and then.)
void FilesAhead::publish(Listed& listed) {
  held_bytes_.fetch_add(held_by(listed), std::memory_order_relaxed);
  std::uint64_t held = listed.state.load(std::memory_order_relaxed);
  listed.state.store(held - static_cast<std::uint64_t>(state_of(held)) + prepared, std::memory_order_seq_cst);
  prepared_.ring(false);
}

void FilesAhead::wait_prepared(const Listed& listed) {
  if (state_of(listed, std::memory_order_acquire) == prepared) return;
  prepared_.sleep_until([&listed] { return state_of(listed, std::memory_order_seq_cst) == prepared; });
}

// A worker claims a few names at a time, and wakes another while more are
// left to claim; the pool asks it again at once, after the parallel
// search, which goes first.  A worker no longer kept gives its buffer back
// and claims no more, passing on a wake that it may have taken.
bool FilesAhead::run_tasks(unsigned worker) {
  if (worker >= workers_) return false;
  ReadRoom& room = buffers_[worker];
  Claim c;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (worker >= kept_) {
      room = ReadRoom();
      more = claimable();
    } else {
      c = claim();
      more = c.from < c.to && claimable();
    }
  }
  if (more) pool_.wake_one(workers_);
  for (std::uint64_t k = c.from; k < c.to; ++k) {
    if (!start(at(k), k)) continue;
    std::uint64_t turn = turn_.load(std::memory_order_relaxed);
    bool may_stream = k >= turn + streamed_after, may_hold = k < turn + most_held_open;
    if (opening_.load(std::memory_order_relaxed)) prepare(at(k), room, may_stream, may_hold);
    publish(at(k));
  }
  return c.from < c.to;
}

// The end of the list met ahead, at its turn: when the list has grown
// since, it is read on from there, into the same slot, as the run on one
// thread reads it now.
void FilesAhead::read_end_again() {
  if (!lineio::take_back_end(list_unit, at(first_).end_at)) return;
  empty(at(first_));
  list_ended_ = false;
  --read_;
  read_list();
}

// The name at its turn that no worker has claimed, or whose worker has not
// begun it yet (it prepares the names it claimed one after another, and
// may wait for a processor), is prepared here rather than waited for: the
// scan never waits for a worker that has not begun its name.  Once no more
// is opened ahead, it is left to its turn.
// What a worker made ahead is kept only while its file is unchanged; what
// is made here is made at its turn.
FilesAhead::Listed& FilesAhead::next() {
  read_list();
  if (at(first_).is_end) read_end_again();
  Listed& listed = at(first_);
  if (listed.is_end) return listed;
  bool own = false;
  if (state_of(listed, std::memory_order_acquire) == waiting) {
    std::lock_guard lock(mutex_);
    own = next_claim_ == first_;
    if (own) next_claim_ = first_ + 1;
  }
  if (!own) own = start(listed, first_);
  if (own) {
    if (opening_) prepare(listed, buffers_.back(), false, true);
    publish(listed);
  }
  wait_prepared(listed);
  if (!own) keep_if_unchanged(listed);
  return listed;
}

// A file gone, replaced or changed since it was opened ahead is opened at
// its turn instead: its handle is closed (unless it was once read) and its
// hit lines let go.  Its name is looked at only where a change could be
// one that the run on one thread is bound to meet (worth_looking_again):
// a look for each of many small files, each searched ahead a millisecond
// or two before its turn, would make the scan's thread half again as
// slow.
void FilesAhead::keep_if_unchanged(Listed& listed) {
  if (!listed.file || !lineio::worth_looking_again(*listed.file)) return;
  if (lineio::still_as_opened(std::string_view(listed.FILENAME.data(), name_width), *listed.file)) return;
  if (before_close_) before_close_();
  lineio::close_ahead(*listed.file);
  let_go(listed);
}

lineio::FileAhead FilesAhead::take_file() { return *std::exchange(at(first_).file, std::nullopt); }

const lineio::FileAhead* FilesAhead::opened_after() {
  if (first_ + 1 >= read_) return nullptr;
  Listed& listed = at(first_ + 1);
  if (listed.is_end || state_of(listed, std::memory_order_acquire) != prepared) return nullptr;
  if (listed.searched || !listed.file) return nullptr;
  return &*listed.file;
}

// The workers that wait for room are woken only when the hit lines held
// fall back within the most.
void FilesAhead::let_go(Listed& listed) {
  std::size_t held = held_by(listed);
  empty(listed);
  if (held == 0) return;
  std::size_t before = held_bytes_.fetch_sub(held, std::memory_order_relaxed);
  if (before > most_bytes && before - held <= most_bytes) wake_idle();
}

void FilesAhead::done() {
  let_go(at(first_));
  ++first_;
  turn_.store(first_, std::memory_order_relaxed);
}

// The names whose files are closed here are searched at their turn.
bool FilesAhead::release_handles() {
  std::uint64_t claimed_end = 0;
  {
    std::lock_guard lock(mutex_);
    opening_ = false;
    claimed_end = next_claim_;
  }
  bool released = false;
  if (before_close_) before_close_();
  for (std::uint64_t k = first_; k < claimed_end; ++k) {
    Listed& listed = at(k);
    wait_prepared(listed);
    if (!listed.file) continue;
    lineio::close_ahead(*listed.file);
    held_bytes_.fetch_sub(held_by(listed), std::memory_order_relaxed);
    empty(listed);
    released = true;
  }
  return released;
}

// The workers not kept leave once their names are prepared, giving their
// buffers back; the scan's thread prepares what none claims, at its turn.
void FilesAhead::keep_workers(unsigned n) {
  if (n >= workers()) return;
  {
    std::lock_guard lock(mutex_);
    kept_ = n;
  }
  pool_.wake_all();
}

// The names claimed before are still prepared.
void FilesAhead::pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

// The parked workers are woken only where there are names to claim.
void FilesAhead::resume() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
    wake = claimable();
  }
  if (wake) pool_.wake_all();
}

}  // namespace kovlat
