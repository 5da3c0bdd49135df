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

  /// Whether case is ignored: the strings and the text are compared with
  /// a to z raised.
  bool folds() const { return fold_; }

  /// The same matcher, its filter's probes or windows placed on what is
  /// rarest in `counts` (counted with the tables that this one's filter is
  /// built from, TextSampler); without counts, on a guess for ordinary
  /// text.  Changes speed only, never an answer.  What the filter learns
  /// of the text, and when, is the sampler's (search/text_sampler.h).
  LineMatcher tuned_to(const TextCounts* counts) const;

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
  LineMatcher(const LineMatcher& base, const TextCounts* counts);
  void build_filter(const TextCounts* counts);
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
};

}  // namespace kovlat
