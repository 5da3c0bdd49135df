// The hit line of the report: " ", the line number in 6 columns, ">", the
// line's text less its trailing blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lineio/layout.h"
#include "lineio/lineio.h"
#include "search/criteria.h"
#include "search/text.h"

namespace kovlat {

inline constexpr int line_number_width = 6;
inline constexpr std::size_t longest_hit_line = 2 + line_number_width + line_read_width;
/// A hit line laid out with the room that lineio::write_records takes.
inline constexpr std::size_t longest_laid_out_line = longest_hit_line + lineio::line_end_room;

/// Lays out the hit line of a line whose first n characters (at most 130)
/// are `text` at `line` (longest_hit_line bytes), all but its number's
/// columns (lay_out_line_number); gives its length.
inline std::size_t lay_out_hit_text(const char* text, std::size_t n, char* line) {
  std::int32_t length = 0;
  ICLEN(length, text, static_cast<std::int32_t>(n));
  line[0] = ' ';
  line[1 + line_number_width] = '>';
  std::memcpy(line + 2 + line_number_width, text, static_cast<std::size_t>(length));
  return static_cast<std::size_t>(2 + line_number_width + length);
}

/// Lays out the number of a hit line laid out at `line`.
inline void lay_out_line_number(std::int32_t line_number, char* line) {
  lineio::lay_out_integer(line_number, line_number_width, line + 1);
}

/// Lays out the whole hit line of line `line_number`; gives its length.
inline std::size_t lay_out_hit_line(std::int32_t line_number, const char* text, std::size_t n, char* line) {
  lay_out_line_number(line_number, line);
  return lay_out_hit_text(text, n, line);
}

}  // namespace kovlat
