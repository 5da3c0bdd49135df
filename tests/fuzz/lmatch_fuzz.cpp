// The line matcher on arbitrary criteria and lines, compared with the
// reference: the answer and the compared line must agree.  The criteria
// keep what the dialogue guarantees (strings of 1 to 80 characters ending
// in a non-blank, no small letters when case is ignored).
#include <algorithm>
#include <cstdint>

#include "fuzz/byte_source.h"
#include "fuzz/check.h"
#include "fuzz/criteria_source.h"
#include "fuzz/match_model.h"
#include "search/lmatch.h"

using namespace kovlat;
using fuzz::read_criteria;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteSource in(data, size);
  bool full_width = in.byte() & 1;  // else positions 131 on are blank, as read
  CRITERIA c = read_criteria(in);
  if (c.NSTR == 0) return 0;
  LineText line;
  line.fill(' ');
  std::string bytes = in.rest();
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), full_width ? line_width : line_read_width),
              line.begin());
  LineText got_line;
  LineText expected_line;
  bool got = LMATCH(line, c, got_line);
  bool expected = fuzz::reference_match(line, c, expected_line);
  std::string_view got_text(got_line.data(), got_line.size());
  std::string_view expected_text(expected_line.data(), expected_line.size());
  fuzz::require(got == expected, got ? "hit, reference says no hit" : "no hit, reference says hit", got_text);
  fuzz::require(got_text == expected_text, "compared line", got_text, expected_text);
  return 0;
}
