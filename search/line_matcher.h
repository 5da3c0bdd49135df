// The line matcher compiled once from CRITERIA, for the file scan: the same
// answer as LMATCH, straight from the bytes of a record, and a prefilter,
// chosen by the search strings, that passes over the many places where no
// string can occur.  It does no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "search/criteria.h"
#include "search/filter/kind.h"
#include "search/filter/needle.h"
#include "search/filter/text_counts.h"

namespace kovlat {

/// The filters behind one type, whose insides only the filter folder
/// (search/filter/) and the searcher's search of a batch look at.
class Prefilter;

class LineMatcher {
 public:
  /// The matcher of `criteria`, its filter chosen by the strings unless
  /// `config` names one (search/filter/kind.h).  It compares the strings
  /// where `criteria` holds them, which must outlive it.
  explicit LineMatcher(const CRITERIA& criteria, const FilterConfig& config = {});
  LineMatcher(LineMatcher&&) noexcept;
  LineMatcher& operator=(LineMatcher&&) noexcept;
  ~LineMatcher();

  /// LMATCH's answer for the line whose first min(n, 130) characters are
  /// `text`, the rest of its 255 positions blanks.
  bool matches(const char* text, std::size_t n) const;

  /// Places the filter's probes or windows on what is rarest in `sample`, a
  /// piece of the text to be searched.  Changes speed only, never an answer.
  void tune(std::span<const char> sample);
  bool is_tuned() const { return tuned_; }

  /// Counts a sample of `bytes`, the next piece of the text searched, and
  /// at each quadrupling of what it has counted, up to a limit, tunes the
  /// filter to all of it: so that what the filter takes as rare is rare in
  /// much of the text, not only in its first block.  A tuning that gives
  /// the filter already in use ends the learning: the filter has learnt the
  /// text, and counting more would not change it.  From then on a batch
  /// costs a test of a flag.
  void learn(std::span<const char> bytes) {
    if (count(bytes)) tune_to_counts();
  }

  /// learn() in two steps, for a search on other threads.  The counting
  /// changes nothing that a search reads, so it may run beside searches; it
  /// answers whether the filter is due to be tuned.  The tuning changes the
  /// filter and must not.
  bool count(std::span<const char> bytes) { return learning_ && count_samples(bytes); }
  void tune_to_counts();

  /// What count() looks at: the `sample_size` bytes (fewer at the end) at
  /// each multiple of `sample_every` from the start of what it is given.
  /// So counting those pieces one by one counts the same as counting the
  /// whole.
  static constexpr std::size_t sample_size = 4096, sample_every = 65536;
  /// Whether count() still counts anything.
  bool is_learning() const { return learning_; }

  /// The counting of count() spread over other threads: each counts
  /// samples into counts of its own, made with the tables that the
  /// matcher's have (counted_tables), by count_into, which changes nothing
  /// that a search reads; the matcher's own thread notes how many bytes
  /// were counted (counted, which answers whether the filter is due to be
  /// tuned), and before it tunes adds those counts to its own and empties
  /// them (add_counts).
  TextCounts::Tables counted_tables() { return own_counts().tables(); }
  void count_into(TextCounts& counts, std::span<const char> sample) const { counts.add(sample, fold_); }
  bool counted(std::size_t bytes) { return learning_ && note_counted(bytes); }
  void add_counts(TextCounts& counts);

  /// The filter in use, for the search of a batch (searcher.cpp).
  const Prefilter& prefilter() const { return *filter_; }

  /// What the matcher knows of the line that candidates lie in: its first
  /// `n` characters (at most 130) at `text`, and which strings' first
  /// occurrences have been judged.
  struct Line {
    const char* text = nullptr;
    std::size_t n = 0;
    std::array<std::uint64_t, 2> judged{};
  };
  /// What a look at a line tells: nothing yet (undecided), or its answer.
  enum class Verdict { undecided, hit, miss };

  /// A line that the skip prefix excludes is a miss before any string.
  Verdict begin_line(const Line& line) const;

  /// What it tells that the watched string `needle` may begin at offset
  /// `at` of the line (negative: before it): `undecided` when it does not
  /// occur there or decides nothing, else the line's answer.  The places of
  /// one string must come in order; those of different strings need not.
  Verdict consider(Line& line, std::size_t needle, std::ptrdiff_t at) const;

  /// Whether the string `needle` occurs at offset `at` of `bytes`, compared
  /// as lines are compared, whatever lines the bytes hold.
  bool occurs_in(std::span<const char> bytes, std::size_t at, std::size_t needle) const {
    return occurs(bytes.data(), bytes.size(), at, needles_[needle]);
  }

 private:
  void build_filter(const TextCounts* counts);
  bool rebuild_changes_filter(const TextCounts* counts);
  TextCounts& own_counts();
  bool count_samples(std::span<const char> bytes);
  bool note_counted(std::size_t bytes);
  bool has(const char* line, std::size_t n, const Needle& needle) const;
  bool is_skipped(const char* line, std::size_t n) const;
  bool occurs(const char* text, std::size_t n, std::size_t at, const Needle& needle) const;

  bool fold_;
  bool all_;  // AND
  FilterConfig config_;
  std::vector<char> prefix_;
  std::vector<Needle> needles_;
  std::vector<std::size_t> watched_;  // every string, or in AND mode one
  std::unique_ptr<Prefilter> filter_;
  bool tuned_ = false;
  bool learning_ = true;
  std::unique_ptr<TextCounts> counts_;  // while learning
  std::size_t counted_ = 0, next_tuning_ = 0;
};

}  // namespace kovlat
