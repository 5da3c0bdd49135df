#include "search/searcher.h"

#include <algorithm>
#include <limits>

#include "lineio/record_batches.h"
#include "lineio/records.h"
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

// One search of a batch: what the matcher makes of the places where its
// prefilter fires (a Look of search/filter/block_search.h).
class Search {
 public:
  Search(const LineMatcher& m, const lineio::RecordBatch& batch, std::int32_t before, HitSink& sink)
      : m_(m), bytes_(batch.bytes), cursor_(batch, before), sink_(sink) {
    begin_line();
  }

  std::size_t resume() const { return resume_; }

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
    if (!visit(decide)) return;
    if (v == Verdict::hit) sink_.hit(cursor_.LINENO(), line_.text, line_.n);
    resume_ = cursor_.next();
  }

 private:
  void begin_line() {
    line_ = {bytes_.data() + cursor_.start(), std::min<std::size_t>(cursor_.end() - cursor_.start(), line_read_width)};
    if (m_.begin_line(line_) == Verdict::miss) resume_ = cursor_.next();
  }

  const LineMatcher& m_;
  std::span<const char> bytes_;
  RecordCursor cursor_;
  HitSink& sink_;
  LineMatcher::Line line_;
  std::size_t resume_ = 0;  // the places before it lie in decided lines
};

}  // namespace

std::int32_t line_after(std::int32_t line, std::uint64_t lines) {
  constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
  return lines >= static_cast<std::uint64_t>(top - line) ? top : line + static_cast<std::int32_t>(lines);
}

void search_records(const LineMatcher& matcher, const lineio::RecordBatch& batch, std::int32_t& LINENO, HitSink& sink) {
  if (batch.records == 0) return;
  Search search(matcher, batch, LINENO, sink);
  matcher.prefilter().find_candidates(batch.bytes, search);
  LINENO = line_after(LINENO, batch.records);
}

}  // namespace kovlat
