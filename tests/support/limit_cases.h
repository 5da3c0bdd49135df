// The limits of a run as one table: names cut at 12 characters, lines read
// to 130 characters, line numbers past 999999, one hundred search strings.
// Each row is run in memory at every block size (tests/search) and once
// through the real binary (tests/reliability), so that the same behaviour
// is not checked by hand at each layer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct LimitCase {
  std::string what;
  std::string answers;                                     // the dialogue's answers, each ended by a line feed
  std::vector<std::pair<std::string, std::string>> files;  // KOVLAT.INP among them
  std::string report;                                      // the whole report the run leaves
  std::string shown;                                       // a text the console must show; empty: none
  std::string never_shown;                                 // a text the console must not show; empty: none
};

const std::vector<LimitCase>& limit_cases();

}  // namespace testing_support
