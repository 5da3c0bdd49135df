// The searcher: the records of a batch, their line numbers, and each hit
// line handed to a sink.  It asks the line matcher about the places where
// the matcher's filter fires and about nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "search/line_matcher.h"

namespace kovlat {

/// Receives the hit lines of a file in line order: the line's number and
/// its first n characters (n at most 130), as read.
class HitSink {
 public:
  virtual void hit(std::int32_t LINENO, const char* text, std::size_t n) = 0;

 protected:
  ~HitSink() = default;
};

/// The number of the line `lines` lines after line LINENO, stopping at the
/// largest value rather than wrapping.
std::int32_t LINENO_after(std::int32_t LINENO, std::uint64_t lines);

/// Searches `records` whole records in `bytes`, each ended by its CR and
/// the byte that CR takes, with lineio::records_readable_after bytes after
/// them that may be read.  The first of them is line LINENO + 1; LINENO
/// becomes the number of the last (stopping at the largest value).
void search_records(const LineMatcher& matcher, std::span<const char> bytes, std::uint32_t records,
                    std::int32_t& LINENO, HitSink& sink);

}  // namespace kovlat
