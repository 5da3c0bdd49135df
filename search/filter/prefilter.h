// The line matcher's prefilter: the filter that the search strings and the
// processor choose (or the one that its configuration names), built from
// the strings, the fold and what the learning counted of the text.  Its
// kind stays inside: the scan asks it for the candidates in a run of bytes
// (find_candidates), the one place where its kind and shape pick the
// blocks (search/filter/block_search.h).
#pragma once

#include <cstddef>
#include <span>

#include "search/filter/block_search.h"
#include "search/filter/filters.h"
#include "search/filter/kind.h"
#include "search/filter/needle.h"
#include "search/filter/text_counts.h"

namespace kovlat {

class Prefilter {
 public:
  /// The filter that `config` asks for over the strings `watched` of
  /// `needles`, folded when `fold` is set, on what is rarest in `counts`
  /// when given, else by a guess for ordinary text.
  Prefilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
            const FilterConfig& config, const TextCounts* counts);

  /// Searches `bytes`, with lineio::records_readable_after bytes after them
  /// that may be read, 64 places at a time, and hands each place where the
  /// filter fires, the candidates, to `look` (search/filter/block_search.h
  /// tells what a Look does).
  template <class Look>
  void find_candidates(std::span<const char> bytes, Look& look) const {
    find<false>(bytes, look);
  }

  /// Whether find_candidates_counting counts: with the vector filters, for
  /// the probes and the fingerprints.  The window tables' blocks are heavy
  /// enough that the count in their pass costs more than a pass of its own
  /// (one core, 100 strings, a third short: 235 ms against 217).
  bool counts_records() const { return has_vector_filters() && kind_ != FilterKind::windows; }
  /// find_candidates over a batch taken uncounted, and the count of its
  /// records in the same pass (block_search::run_counting): every CR is
  /// handed to look.count_block() block by block.  False where the CRs do
  /// not tell the records (a CR right after a CR, a Ctrl-Z), where the look
  /// stopped, or where this filter does not count (counts_records): the
  /// places from the look's last resume() on were not looked at.
  template <class Look>
  bool find_candidates_counting(std::span<const char> bytes, Look& look) const {
    return find<true>(bytes, look);
  }

  /// The tables of TextCounts that a filter of this kind and shape is built
  /// from.
  TextCounts::Tables tables() const;
  /// Equal prefilters are of one kind and watch the same bytes of the same
  /// strings.
  bool operator==(const Prefilter& o) const;

 private:
  // The tests of the filters look at the kind built and inside it.
  friend struct PrefilterSeams;

  template <bool Count, class Look>
  bool find(std::span<const char> bytes, Look& look) const {
    if (kind_ == FilterKind::windows) {
      if constexpr (Count) return false;
      block_search::by_windows(windows_, bytes, look);
      return true;
    }
    if (kind_ == FilterKind::fingerprints) return block_search::by_fingerprints<Count>(fingerprints_, bytes, look);
    return block_search::by_probes<Count>(probes_, bytes, look);
  }

  // The probes are built whatever the kind, as the choice looks at them;
  // the others only for their kind.
  FilterKind kind_ = FilterKind::probes;
  ProbeFilter probes_;
  WindowFilter windows_;
  FingerprintFilter fingerprints_;
};

}  // namespace kovlat
