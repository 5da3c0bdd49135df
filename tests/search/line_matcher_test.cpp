// The compiled matcher against LMATCH, and its prefilter against a plain
// search, on random criteria and lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "random_cases.h"
#include "search/line_matcher.h"
#include "search/line_matcher_testing.h"
#include "search/lmatch.h"

namespace {

using search_testing::Cases;
using kovlat::CRITERIA;
using kovlat::LineMatcher;
using kovlat::LineText;

// The line as the scan hands it to LMATCH: 130 characters, then blanks.
LineText field_of(const std::string& line) {
  LineText TEXTLINE;
  TEXTLINE.fill(' ');
  std::copy_n(line.begin(), std::min<std::size_t>(line.size(), kovlat::line_read_width), TEXTLINE.begin());
  return TEXTLINE;
}

TEST(LineMatcher, AnswersAsLmatchOnRandomLines) {
  Cases cases(11);
  for (int round = 0; round < 3000; ++round) {
    CRITERIA c = cases.criteria();
    LineMatcher matcher(c);
    if (cases.one_in(2)) matcher.tune(cases.line(c));
    for (int k = 0; k < 10; ++k) {
      std::string line = cases.line(c);
      LineText CMPLINE;
      bool expected = kovlat::LMATCH(field_of(line), c, CMPLINE);
      ASSERT_EQ(matcher.matches(line.data(), line.size()), expected) << "round " << round << " line [" << line << "]";
    }
  }
}

// Where some string occurs in the bytes as compared, folded when case is
// ignored: the offsets next_candidate must stop at in OR mode.
std::size_t first_occurrence_from(const CRITERIA& c, const std::string& bytes, std::size_t from) {
  std::string compared = bytes;
  if (c.EXACTFLAG != 'E') kovlat::raise_letters(compared.data(), compared.size());
  std::size_t best = bytes.size();
  for (std::int32_t j = 0; j < c.NSTR; ++j) {
    const auto& e = c.STRTAB[static_cast<std::size_t>(j)];
    std::size_t at = compared.find(std::string_view(e.STRTEXT.data(), static_cast<std::size_t>(e.STRLEN)), from);
    best = std::min(best, at == std::string::npos ? bytes.size() : at);
  }
  return best;
}

// Many lines in one buffer, so that the vector scan runs over whole spans
// and meets its end at every distance.
TEST(LineMatcher, StopsAtEveryOccurrenceAndOnlyThere) {
  Cases cases(12);
  for (int round = 0; round < 600; ++round) {
    CRITERIA c = cases.criteria();
    c.ANDFLAG = ' ';
    LineMatcher matcher(c);
    std::string bytes;
    for (std::size_t n = cases.below(30); n > 0; --n) bytes += cases.line(c) + "\r\n";
    if (cases.one_in(2)) matcher.tune(bytes);
    std::span<const char> span(bytes.data(), bytes.size());
    for (std::size_t from = 0; from <= bytes.size(); from += 1 + cases.below(40)) {
      std::size_t expected = first_occurrence_from(c, bytes, from);
      ASSERT_EQ(matcher.next_candidate(span, from), expected) << "round " << round << " from " << from;
      std::size_t place = matcher.next_place(span, from);
      ASSERT_LE(place, expected);
      ASSERT_EQ(place, next_place_plain(matcher, span, from)) << "round " << round << " from " << from;
    }
  }
}

}  // namespace
