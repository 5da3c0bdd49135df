#include "search/searcher.h"

#include <algorithm>
#include <limits>

#include "lineio/records.h"
#include "search/filter_blocks.h"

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
      : bytes_(batch.bytes), marks_(batch.marks), ends_(batch.ends), at_(lineio::bounds_in_batch(bytes_, 0, ends_)),
        LINENO_(LINENO_after(before, 1)) {}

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
    LINENO_ = LINENO_after(LINENO_, std::uint64_t{run.records} + 1);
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

// One search of a batch around the block of one filter.
template <class Blocks>
class Search {
 public:
  Search(const LineMatcher& m, const Blocks& blocks, const lineio::RecordBatch& batch, std::int32_t before,
         HitSink& sink)
      : m_(m), blocks_(blocks), bytes_(batch.bytes), cursor_(batch, before), sink_(sink) {
    begin_line();
  }

  // The places that fire, block by block; a decided line's later places
  // are dropped from the mask, and the blocks after it skipped.  Blocks
  // begin at multiples of 4, where the window filters expect them.
  [[gnu::always_inline]] inline void run() {
    const auto* base = reinterpret_cast<const unsigned char*>(bytes_.data());
    std::size_t size = bytes_.size();
    for (std::size_t b = 0; b < size; b = std::max(b + 64, resume_ / 4 * 4)) {
      std::uint64_t mask = blocks_(base + b) & below(size - b);
      if (resume_ > b) mask &= ~below(resume_ - b);
      while (mask != 0) {
        std::size_t p = b + static_cast<std::size_t>(__builtin_ctzll(mask));
        look_at(p);
        mask &= resume_ > p + 1 ? ~below(resume_ - b) : mask - 1;
      }
    }
  }

 private:
  // The bits of the first n places of a block.
  static std::uint64_t below(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

  void begin_line() {
    line_ = {bytes_.data() + cursor_.start(), std::min<std::size_t>(cursor_.end() - cursor_.start(), line_read_width)};
    if (m_.begin_line(line_) == Verdict::miss) resume_ = cursor_.next();
  }

  // Only a string that really occurs where the filter fired moves the
  // search on to that place's record; most places that fire hold none.  A
  // place beyond the searched characters of its line (or in the line's
  // end) ends the search of that line: nothing found in it is a miss.
  void look_at(std::size_t p) {
    Verdict v = Verdict::pass;
    auto decide = [&](std::size_t needle, std::size_t back) {
      if (back > p || !m_.occurs_in(bytes_, p - back, needle)) return false;
      if (cursor_.reach(p)) begin_line();
      if (resume_ > p) return true;
      std::size_t at = p - cursor_.start();
      if (at >= line_.n) return true;
      v = m_.consider(line_, needle, static_cast<std::ptrdiff_t>(at) - static_cast<std::ptrdiff_t>(back));
      return v != Verdict::pass;
    };
    const unsigned char* place = reinterpret_cast<const unsigned char*>(bytes_.data()) + p;
    if (!blocks_.filter().visit(place, p, decide)) return;
    if (v == Verdict::hit) sink_.hit(cursor_.LINENO(), line_.text, line_.n);
    resume_ = cursor_.next();
  }

  const LineMatcher& m_;
  const Blocks& blocks_;
  std::span<const char> bytes_;
  RecordCursor cursor_;
  HitSink& sink_;
  LineMatcher::Line line_;
  std::size_t resume_ = 0;  // the places before it lie in decided lines
};

template <class Blocks>
[[gnu::always_inline]] inline void search_with(const LineMatcher& m, const Blocks& blocks, const lineio::RecordBatch& batch,
                                               std::int32_t before, HitSink& sink) {
  Search<Blocks>(m, blocks, batch, before, sink).run();
}

#if defined(__x86_64__)
template <std::size_t N, bool Fold>
__attribute__((target("avx2,bmi"))) void search_probes(const LineMatcher& m, const lineio::RecordBatch& batch,
                                                      std::int32_t before, HitSink& sink) {
  search_with(m, ProbeBlocks<N, Fold>(m.probes()), batch, before, sink);
}
#endif

#if defined(__x86_64__)
template <unsigned Width>
__attribute__((target("avx2"))) void search_fingerprints(const LineMatcher& m, const lineio::RecordBatch& batch,
                                                        std::int32_t before, HitSink& sink) {
  const FingerprintFilter& f = m.fingerprints();
  if (f.has_high_codes()) return search_with(m, FingerprintBlocks<Width, true>(f), batch, before, sink);
  search_with(m, FingerprintBlocks<Width, false>(f), batch, before, sink);
}
#endif

void search_by_fingerprints(const LineMatcher& m, const lineio::RecordBatch& batch, std::int32_t before,
                            HitSink& sink) {
#if defined(__x86_64__)
  if (has_vector_probes()) {
    switch (m.fingerprints().width()) {
      case 3: return search_fingerprints<3>(m, batch, before, sink);
      case 2: return search_fingerprints<2>(m, batch, before, sink);
      default: return search_fingerprints<1>(m, batch, before, sink);
    }
  }
#endif
  search_with(m, PlainFingerprintBlocks(m.fingerprints()), batch, before, sink);
}

#if defined(__x86_64__)
// The shape of a window filter, to pick the vector search built for it.
template <bool Long, unsigned Stride, unsigned Short>
struct VectorWindowSearch {
  explicit VectorWindowSearch(const WindowFilter& f) : filter(f) {}
  const WindowFilter& filter;
};

template <bool Long, unsigned Stride, unsigned Short>
__attribute__((target("avx2,bmi,bmi2"))) void search_vector_windows(const LineMatcher& m,
                                                                   VectorWindowSearch<Long, Stride, Short> shape,
                                                                   const lineio::RecordBatch& batch, std::int32_t before,
                                                                   HitSink& sink) {
  search_with(m, VectorWindowBlocks<Long, Stride, Short>(shape.filter), batch, before, sink);
}
#endif

void search_by_probes(const LineMatcher& m, const lineio::RecordBatch& batch, std::int32_t before, HitSink& sink) {
#if defined(__x86_64__)
  if (has_vector_probes()) {
    bool fold = m.probes().folds();
    switch (m.probes().distinct().size()) {
      case 1: return fold ? search_probes<1, true>(m, batch, before, sink) : search_probes<1, false>(m, batch, before, sink);
      case 2: return fold ? search_probes<2, true>(m, batch, before, sink) : search_probes<2, false>(m, batch, before, sink);
      case 3: return fold ? search_probes<3, true>(m, batch, before, sink) : search_probes<3, false>(m, batch, before, sink);
      default: return search_probes<0, true>(m, batch, before, sink);
    }
  }
#endif
  search_with(m, PlainProbeBlocks(m.probes()), batch, before, sink);
}

void search_by_windows(const LineMatcher& m, const lineio::RecordBatch& batch, std::int32_t before, HitSink& sink) {
#if defined(__x86_64__)
  if (has_vector_probes()) {
    auto search = [&](auto shape) { search_vector_windows(m, shape, batch, before, sink); };
    with_window_shape<VectorWindowSearch>(m.windows(), search);
    return;
  }
#endif
  with_window_shape<WindowBlocks>(m.windows(), [&](const auto& blocks) { search_with(m, blocks, batch, before, sink); });
}

}  // namespace

std::int32_t LINENO_after(std::int32_t LINENO, std::uint64_t lines) {
  constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
  return lines >= static_cast<std::uint64_t>(top - LINENO) ? top : LINENO + static_cast<std::int32_t>(lines);
}

void search_records(const LineMatcher& matcher, const lineio::RecordBatch& batch, std::int32_t& LINENO,
                    HitSink& sink) {
  if (batch.records == 0) return;
  if (matcher.filter() == LineMatcher::Filter::windows) {
    search_by_windows(matcher, batch, LINENO, sink);
  } else if (matcher.filter() == LineMatcher::Filter::fingerprints) {
    search_by_fingerprints(matcher, batch, LINENO, sink);
  } else {
    search_by_probes(matcher, batch, LINENO, sink);
  }
  LINENO = LINENO_after(LINENO, batch.records);
}

}  // namespace kovlat
