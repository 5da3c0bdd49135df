// The line matcher's prefilter: the filter that the search strings and the
// processor choose (or the one named), built from the strings, the fold and
// what the learning counted of the text.  The scan searches through it by
// search_blocks (search/filter/block_search.h), the one place where its kind
// and shape pick the blocks.
#pragma once

#include <cstddef>
#include <span>

#include "search/filter/filters.h"
#include "search/filter/kind.h"
#include "search/filter/needle.h"
#include "search/filter/text_counts.h"

namespace kovlat {

class Prefilter {
 public:
  /// The filter of kind `wanted` (chosen: as the strings and the processor
  /// choose) over the strings `watched` of `needles`, folded when `fold` is
  /// set, on what is rarest in `counts` when given, else by a guess for
  /// ordinary text.
  Prefilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold, FilterKind wanted,
            const TextCounts* counts);

  /// The kind built: probes, windows or fingerprints.
  FilterKind kind() const { return kind_; }
  /// The tables of TextCounts that a filter of this kind and shape is built
  /// from.
  TextCounts::Tables tables() const;
  /// Equal prefilters are of one kind and watch the same bytes of the same
  /// strings.
  bool operator==(const Prefilter& o) const;

  /// The filter of the kind built (the probes are built whatever the kind,
  /// as the choice looks at them; the others only for their kind).
  const ProbeFilter& probes() const { return probes_; }
  const WindowFilter& windows() const { return windows_; }
  const FingerprintFilter& fingerprints() const { return fingerprints_; }

 private:
  FilterKind kind_ = FilterKind::probes;
  ProbeFilter probes_;
  WindowFilter windows_;
  FingerprintFilter fingerprints_;
};

}  // namespace kovlat
