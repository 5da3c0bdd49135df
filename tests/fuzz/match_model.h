// A plain reference of the line matcher, written straight from its rules
// with loops over positions and a table of word characters, sharing no
// code with the program's matcher.
#pragma once

#include "search/criteria.h"

namespace fuzz {

/// Hit or no hit for `line`; `compared` receives the line as compared.
bool reference_match(const kovlat::LineText& line, const kovlat::CRITERIA& c, kovlat::LineText& compared);

}  // namespace fuzz
