// Seams of the line matcher for tests and measurements, not for the scan:
// a matcher whose filter is named rather than chosen by the strings, and
// the filter asked at one place at a time, the reference that the block
// paths are held to.
#pragma once

#include <cstddef>
#include <span>

#include "search/criteria.h"
#include "search/line_matcher.h"

namespace kovlat {

/// A matcher of `criteria` with the filter `filter` (chosen: as the
/// strings choose); every answer is the same whatever the filter.
LineMatcher matcher_with_filter(const CRITERIA& criteria, LineMatcher::Filter filter);

/// What matcher.next_place(bytes, from) answers, found one place at a time.
std::size_t next_place_plain(const LineMatcher& matcher, std::span<const char> bytes, std::size_t from);

}  // namespace kovlat
