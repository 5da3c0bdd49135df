#include "search/filter/prefilter.h"

#include <algorithm>

namespace kovlat {
namespace {

// Up to this many different probes the vector compare of two bytes of each
// string beats the window tables; beyond it the windows win (see bench/).
constexpr std::size_t most_probes = 3;

// From three to eight strings of three characters and more, each in a
// bucket of its own, their fingerprints of three bytes cost less to
// compare than three probe pairs or more, and far less than the window
// tables (bench/micro.cpp search_over_batch: 10 GB/s against 8.6 for
// three strings' probes and 3.6 for four strings' windows; one-core runs
// 1.6 to 1.9 times faster for four to eight).  Two strings' probes cost
// less still (11 GB/s against 10), and their false places are already
// few (about 100 a MB on the headers, as the fingerprints').
constexpr std::size_t fewest_fingerprints = 3, most_fingerprints = FingerprintFilter::buckets;

bool fingerprints_fit(std::span<const Needle> needles, std::span<const std::size_t> watched) {
  if (watched.size() < fewest_fingerprints || watched.size() > most_fingerprints) return false;
  return std::all_of(watched.begin(), watched.end(),
                     [&](std::size_t j) { return needles[j].length >= FingerprintFilter::most_width; });
}

FilterKind chosen_kind(std::span<const Needle> needles, std::span<const std::size_t> watched,
                       const FilterConfig& config, const ProbeFilter& probes) {
  if (config.kind) return *config.kind;
  bool vector = has_vector_filters();
  bool few = probes.distinct().size() <= most_probes && vector;
  return vector && fingerprints_fit(needles, watched) ? FilterKind::fingerprints
         : few                                          ? FilterKind::probes
                                                        : FilterKind::windows;
}

}  // namespace

Prefilter::Prefilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
                     const FilterConfig& config, const TextCounts* counts)
    : probes_(needles, watched, fold, counts) {
  kind_ = chosen_kind(needles, watched, config, probes_);
  if (kind_ == FilterKind::windows)
    windows_ = WindowFilter(needles, watched, fold, counts, config.short_by_nibbles);
  if (kind_ == FilterKind::fingerprints) fingerprints_ = FingerprintFilter(needles, watched, fold, counts);
}

// The characters for the probes and the fingerprints; for the window
// tables, the windows of four bytes when there is a long group, and the
// short group's pairs or triples when it is keyed in a table (short strings
// watched by nibble masks are watched by their first bytes, whatever the
// counts).
TextCounts::Tables Prefilter::tables() const {
  if (kind_ != FilterKind::windows) return {.bytes = true};
  bool short_table = windows_.has_short();
  return {.pairs = short_table && windows_.short_width() == 2,
          .triples = short_table && windows_.short_width() == 3,
          .quads = windows_.has_long()};
}

bool Prefilter::operator==(const Prefilter& o) const {
  if (kind_ != o.kind_) return false;
  if (kind_ == FilterKind::windows) return windows_ == o.windows_;
  if (kind_ == FilterKind::fingerprints) return fingerprints_ == o.fingerprints_;
  return probes_ == o.probes_;
}

}  // namespace kovlat
