// The hit line of the report: " ", the line number in 6 columns, ">", the
// line's text less its trailing blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lineio/layout.h"
#include "search/criteria.h"
#include "search/text.h"

namespace kovlat {

inline constexpr int line_number_width = 6;
inline constexpr std::size_t longest_hit_line = 2 + line_number_width + line_read_width;

/// Lays out the hit line of line LINENO, whose first n characters (at most
/// 130) are `text`, at `line` (longest_hit_line bytes); gives its length.
inline std::size_t lay_out_hit_line(std::int32_t LINENO, const char* text, std::size_t n, char* line) {
  std::int32_t length = 0;
  ICLEN(length, text, static_cast<std::int32_t>(n));
  line[0] = ' ';
  lineio::lay_out_integer(LINENO, line_number_width, line + 1);
  line[1 + line_number_width] = '>';
  std::memcpy(line + 2 + line_number_width, text, static_cast<std::size_t>(length));
  return static_cast<std::size_t>(2 + line_number_width + length);
}

}  // namespace kovlat
