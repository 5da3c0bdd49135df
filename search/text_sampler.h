// What the line matcher's filter learns of the text searched, kept beside
// the matcher: which bytes are sampled, the counts of them, when the
// filter is due to be tuned to those counts, and when the learning ends.
// The matcher itself is never changed while it is searched with: a tuning
// builds the matcher again from the counts, and the scan swaps it in where
// no search is in flight.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "search/filter/text_counts.h"
#include "search/line_matcher.h"

namespace kovlat {

class TextSampler {
 public:
  /// A sample is the sample_size bytes (fewer at the end) at each multiple
  /// of sample_every from the start of a run of the text.
  static constexpr std::size_t sample_size = 4096, sample_every = 65536;

  /// Samples counted on another thread, with the tables and the fold of
  /// the sampler it was forked from, added to that sampler's by merge().
  /// A fork made by default counts nothing.
  class Fork {
   public:
    Fork() = default;
    /// Counts the samples of `bytes`, which lie `offset` bytes into a run
    /// of the text; the bytes counted.
    std::size_t count_at(std::span<const char> bytes, std::size_t offset);

   private:
    friend class TextSampler;
    Fork(TextCounts::Tables tables, bool fold) : counting_(true), tables_(tables), fold_(fold) {}
    TextCounts& counts();

    bool counting_ = false;  // made by a sampler that learns
    TextCounts::Tables tables_{};
    bool fold_ = false;
    bool counts_ = false;  // whether `made_` holds counts not merged yet
    std::unique_ptr<TextCounts> made_;
  };

  /// The sampler of the text that `matcher` searches: it counts the
  /// tables that the matcher's filter is built from.
  explicit TextSampler(const LineMatcher& matcher);
  TextSampler(TextSampler&&) noexcept = default;

  /// Whether anything is counted still: the learning ends at the first
  /// tuning that gives the filter already in use, or at the most it
  /// counts; from then on a count costs a test of a flag.
  bool learning() const { return learning_; }
  /// Whether the matcher was tuned at least once.
  bool tuned() const { return tuned_; }

  /// Counts the samples of `bytes`, the next run of the text searched
  /// (samples placed from its start), up to the most the learning counts;
  /// whether a tuning is due: at each quadrupling of what was counted.
  bool count(std::span<const char> bytes);

  /// A fork for another thread, which counts into counts of its own.
  Fork fork() const { return learning_ ? Fork(tables_, fold_) : Fork(); }
  /// Notes `bytes` counted by forks, in the order of the text; whether a
  /// tuning is due.
  bool note_counted(std::size_t bytes);
  /// Adds what `fork` counted to the counts, and empties it.
  void merge(Fork& fork);

  /// Builds `matcher` again, tuned to the counts, where no search reads
  /// it; a tuning that gives the filter in use ends the learning.
  void tune(LineMatcher& matcher);

 private:
  TextCounts& counts();

  TextCounts::Tables tables_;
  bool fold_;
  bool learning_ = true;
  bool tuned_ = false;
  std::unique_ptr<TextCounts> counts_;  // made at the first count
  std::size_t counted_ = 0, next_tuning_ = 0;
};

}  // namespace kovlat
