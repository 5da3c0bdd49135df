#include "search/lmatch.h"

#include <algorithm>
#include <string_view>

#include "search/aword.h"
#include "search/text.h"

namespace kovlat {
namespace {

// Position (from 1) of the first place in the 255 positions of `line` where
// `needle` occurs whole; 0 when it occurs nowhere.
std::int32_t first_occurrence(const LineText& line, std::string_view needle) {
  std::string_view haystack(line.data(), line.size());
  std::size_t at = haystack.find(needle);
  return at == std::string_view::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

bool is_skipped(const LineText& CMPLINE, const CRITERIA& c) {
  return c.PFXLEN > 0 && std::equal(c.SKIPPFX.begin(), c.SKIPPFX.begin() + c.PFXLEN, CMPLINE.begin());
}

// Whether the string counts as present: found, and for a word-marked
// string its first occurrence stands as a whole word.
bool has_string(const LineText& CMPLINE, const SearchString& entry) {
  std::string_view needle(entry.STRTEXT.data(), static_cast<std::size_t>(entry.STRLEN));
  std::int32_t K = first_occurrence(CMPLINE, needle);
  if (K == 0) return false;
  if (entry.WORDFLAG != 'W') return true;
  return AWORD(CMPLINE.data(), line_width, K, entry.STRLEN) == 'Y';
}

}  // namespace

bool LMATCH(const LineText& TEXTLINE, const CRITERIA& c, LineText& CMPLINE) {
  CMPLINE = c.EXACTFLAG == 'E' ? TEXTLINE : CONVTU<line_width>(TEXTLINE.data(), line_width);
  if (is_skipped(CMPLINE, c)) return false;
  auto first = c.STRTAB.begin();
  auto last = first + c.NSTR;
  auto present = [&](const SearchString& entry) { return has_string(CMPLINE, entry); };
  if (c.ANDFLAG == 'A') return std::all_of(first, last, present);
  return std::any_of(first, last, present);
}

}  // namespace kovlat
