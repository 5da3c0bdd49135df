// The line matcher.
#pragma once

#include <string_view>

#include "search/criteria.h"

namespace kovlat {

/// Position (from 1) of the first place in the 255 positions of `line`
/// where `needle` occurs whole; 0 when it occurs nowhere.
std::int32_t first_occurrence(const LineText& line, std::string_view needle);

/// True when TEXTLINE is a hit for the criteria: not skipped by the prefix,
/// and holding the search strings in the AND or OR sense, each judged on its
/// first occurrence only.  CMPLINE receives the line as compared.
bool LMATCH(const LineText& TEXTLINE, const CRITERIA& criteria, LineText& CMPLINE);

}  // namespace kovlat
