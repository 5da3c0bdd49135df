// The line matcher.
#pragma once

#include "search/criteria.h"

namespace kovlat {

/// True when TEXTLINE is a hit for the criteria: not skipped by the prefix,
/// and holding the search strings in the AND or OR sense, each judged on its
/// first occurrence only.  CMPLINE receives the line as compared.
bool LMATCH(const LineText& TEXTLINE, const CRITERIA& criteria, LineText& CMPLINE);

}  // namespace kovlat
