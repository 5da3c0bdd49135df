// The search description filled by the dialogue, and the line fields.
#pragma once

#include <array>
#include <cstdint>

namespace kovlat {

/// A fixed-width text field, filled on the right with blanks.
template <std::size_t Width>
using Text = std::array<char, Width>;

inline constexpr int max_strings = 100;
inline constexpr int string_width = 80;
inline constexpr int line_width = 255;
inline constexpr int line_read_width = 130;
inline constexpr int name_width = 12;

using LineText = Text<line_width>;

/// One search string: the first STRLEN characters of STRTEXT; WORDFLAG "W"
/// when it must stand as a whole word.
struct SearchString {
  Text<string_width> STRTEXT{};
  std::int32_t STRLEN = 0;
  char WORDFLAG = ' ';
};

/// How to search, fixed by the dialogue and only read afterwards.  Strings
/// and the prefix hold no small letters when EXACTFLAG is blank.
struct CRITERIA {
  char EXACTFLAG = ' ';   // "E": case matters
  std::int32_t NSTR = 0;  // entries 1 to NSTR of STRTAB are valid
  std::array<SearchString, max_strings> STRTAB{};
  char ANDFLAG = ' ';  // "A": every string must occur
  Text<string_width> SKIPPFX{};
  std::int32_t PFXLEN = 0;  // 0: no line is skipped
};

}  // namespace kovlat
