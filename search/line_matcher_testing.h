// Seams of the line matcher for tests and measurements, not for the scan:
// a matcher whose filter is named rather than chosen by the strings.  The
// places where its filter fires are asked of matcher.prefilter() through
// search/filter/testing.h.
#pragma once

#include "search/criteria.h"
#include "search/line_matcher.h"

namespace kovlat {

/// A matcher of `criteria` with the filter `filter` (chosen: as the
/// strings choose); every answer is the same whatever the filter.
LineMatcher matcher_with_filter(const CRITERIA& criteria, LineMatcher::Filter filter);

}  // namespace kovlat
