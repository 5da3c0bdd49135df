#include "search/searcher.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "lineio/record_batches.h"
#include "lineio/records.h"
#include "lineio/text_codes.h"
#include "search/filter/prefilter.h"

namespace kovlat {
namespace {

using Verdict = LineMatcher::Verdict;

// The record that the search has reached: its characters from `start` to
// `end`, where its line end is, line LINENO.  It only moves forward,
// counting the records it passes (by the batch's marks, where it has
// them); the batch's record rule tells where each ends.
class RecordCursor {
 public:
  RecordCursor(const lineio::RecordBatch& batch, std::int32_t before)
      : bytes_(batch.bytes),
        marks_(batch.marks),
        ends_(batch.ends),
        at_(lineio::bounds_in_batch(bytes_, 0, ends_)),
        LINENO_(line_after(before, 1)) {}

  std::size_t start() const { return start_; }
  std::size_t end() const { return at_.end; }
  std::size_t next() const { return at_.next; }
  std::int32_t LINENO() const { return LINENO_; }

  /// Moves to the record that holds offset p; true when that is a record
  /// not reached before.
  bool reach(std::size_t p) {
    if (p < at_.next) return false;
    std::size_t from = at_.next;
    lineio::RecordRun run = lineio::records_from(bytes_, marks_, from, p, ends_);
    LINENO_ = line_after(LINENO_, std::uint64_t{run.records} + 1);
    start_ = from + run.next;
    at_ = lineio::bounds_in_batch(bytes_, start_, ends_);
    return true;
  }

 private:
  std::span<const char> bytes_;
  std::span<const std::uint32_t> marks_;
  lineio::LineEnds ends_;
  std::size_t start_ = 0;
  lineio::RecordBounds at_;
  std::int32_t LINENO_;
};

// The record that a search of a batch taken uncounted has reached.  No CR
// of it stands right after another, so every CR ends a record, and the
// records before a place are the CRs before the byte ahead of it (the byte
// after a CR is the one it takes): the search hands over each block's CRs
// (count_block) before its places, and the cursor counts them.
class CountingCursor {
 public:
  CountingCursor(const lineio::RecordBatch& batch, std::int32_t before)
      : bytes_(batch.bytes), before_(before), at_(lineio::bounds_in_batch(bytes_, 0, batch.ends)),
        LINENO_(line_after(before, 1)) {}

  std::size_t start() const { return start_; }
  std::size_t end() const { return at_.end; }
  std::size_t next() const { return at_.next; }
  std::int32_t LINENO() const { return LINENO_; }

  void count_block(std::size_t b, std::uint64_t crs) {
    counted_ += static_cast<std::uint64_t>(__builtin_popcountll(crs_));
    carry_ = crs_ >> 63;
    crs_ = crs;
    block_ = b;
  }
  /// Where the blocks before the one counted last end: the bytes before it
  /// were looked at for a Ctrl-Z.
  std::size_t block() const { return block_; }
  /// The records of the blocks counted so far.
  std::uint64_t records() const { return counted_ + static_cast<std::uint64_t>(__builtin_popcountll(crs_)); }

  /// p lies in the block counted last, past the first record.
  bool reach(std::size_t p) {
    if (p < at_.next) return false;
    // The CRs at or before p - 2 end the records before p's: those of the
    // block, by its bits, and those before it.  p's record begins after
    // the last of them.
    std::uint64_t in_block = p >= block_ + 2 ? crs_ & ((std::uint64_t{1} << (p - 1 - block_)) - 1) : 0;
    std::uint64_t before = p >= block_ + 2   ? counted_ + static_cast<std::uint64_t>(__builtin_popcountll(in_block))
                           : p == block_ + 1 ? counted_
                                             : counted_ - carry_;
    LINENO_ = line_after(before_, before + 1);
    std::size_t last = in_block != 0 ? block_ + 63 - static_cast<std::size_t>(__builtin_clzll(in_block))
                                     : std::string_view(bytes_.data(), std::min(p - 1, block_)).rfind(lineio::cr);
    start_ = last == std::string_view::npos ? 0 : last + 2;
    at_ = lineio::bounds_in_batch(bytes_, start_, lineio::LineEnds::cr_only);
    return true;
  }

 private:
  std::span<const char> bytes_;
  std::int32_t before_;
  std::size_t start_ = 0;
  lineio::RecordBounds at_;
  std::int32_t LINENO_;
  std::uint64_t counted_ = 0;  // CRs before the block counted last
  std::uint64_t crs_ = 0;      // that block's, a bit each
  std::uint64_t carry_ = 0;    // 1 when the byte before it is a CR
  std::size_t block_ = 0;
};

// One search of a batch: what the matcher makes of the places where its
// prefilter fires (a Look of search/filter/block_search.h), from `resume`
// on.  Searching a batch taken uncounted, it stops before a line that
// holds a Ctrl-Z: the data may end there, which only the count of the
// batch tells.
template <class Cursor>
class Search {
 public:
  Search(const LineMatcher& m, const lineio::RecordBatch& batch, std::int32_t before, HitSink& sink,
         std::size_t resume = 0)
      : m_(m), bytes_(batch.bytes), cursor_(batch, before), sink_(sink), resume_(resume) {
    begin_line();
  }

  /// npos once the search stopped.
  std::size_t resume() const { return stopped_ ? lineio::npos : resume_; }
  /// Where a search of the same records goes on after a stop: the lines
  /// before it are decided, and their hits handed out.
  std::size_t resume_point() const { return resume_; }
  void count_block(std::size_t b, std::uint64_t crs) { cursor_.count_block(b, crs); }
  std::uint64_t records() const { return cursor_.records(); }

  // Only a string that really occurs where the filter fired moves the
  // search on to that place's record; most places that fire hold none.  A
  // place beyond the searched characters of its line (or in the line's
  // end) ends the search of that line: nothing found in it is a miss.
  template <class Visit>
  void look_at(std::size_t p, Visit&& visit) {
    Verdict v = Verdict::undecided;
    auto decide = [&](std::size_t needle, std::size_t back) {
      if (back > p || !m_.occurs_in(bytes_, p - back, needle)) return false;
      if (cursor_.reach(p)) begin_line();
      if (resume_ > p) return true;
      std::size_t at = p - cursor_.start();
      if (at >= line_.n) return true;
      v = m_.consider(line_, needle, static_cast<std::ptrdiff_t>(at) - static_cast<std::ptrdiff_t>(back));
      return v != Verdict::undecided;
    };
    if (!visit(decide) || stopped_) return;
    if (v == Verdict::hit) sink_.hit(cursor_.LINENO(), line_.text, line_.n);
    resume_ = cursor_.next();
  }

 private:
  void begin_line() {
    if (resume_ >= cursor_.next()) return;
    std::size_t n = cursor_.end() - cursor_.start();
    if constexpr (std::is_same_v<Cursor, CountingCursor>) {
      // The blocks up to the end of the one counted last hold no Ctrl-Z.
      std::size_t from = std::max(cursor_.start(), cursor_.block() + 64);
      if (from < cursor_.end() && std::memchr(bytes_.data() + from, lineio::ctrl_z, cursor_.end() - from) != nullptr) {
        stopped_ = true;
        return;
      }
    }
    line_ = {bytes_.data() + cursor_.start(), std::min<std::size_t>(n, line_read_width)};
    if (m_.begin_line(line_) == Verdict::miss) resume_ = cursor_.next();
  }

  const LineMatcher& m_;
  std::span<const char> bytes_;
  Cursor cursor_;
  HitSink& sink_;
  LineMatcher::Line line_;
  std::size_t resume_;  // the places before it lie in decided lines
  bool stopped_ = false;
};

}  // namespace

std::int32_t line_after(std::int32_t line, std::uint64_t lines) {
  constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
  return lines >= static_cast<std::uint64_t>(top - line) ? top : line + static_cast<std::int32_t>(lines);
}

void search_records(const LineMatcher& matcher, const lineio::RecordBatch& batch, std::int32_t& LINENO, HitSink& sink,
                    std::size_t from) {
  if (batch.records == 0) return;
  Search<RecordCursor> search(matcher, batch, LINENO, sink, from);
  matcher.prefilter().find_candidates(batch.bytes, search);
  LINENO = line_after(LINENO, batch.records);
}

bool counts_while_searching(const LineMatcher& matcher) { return matcher.prefilter().counts_records(); }

CountedSearch search_and_count(const LineMatcher& matcher, const lineio::RecordBatch& batch, std::int32_t& LINENO,
                               HitSink& sink) {
  Search<CountingCursor> search(matcher, batch, LINENO, sink);
  if (!matcher.prefilter().find_candidates_counting(batch.bytes, search)) return {false, 0, search.resume_point()};
  auto records = static_cast<std::uint32_t>(search.records());
  LINENO = line_after(LINENO, records);
  return {true, records, 0};
}

}  // namespace kovlat
