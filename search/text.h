// Significant length and upper-casing of fixed-width texts.
#pragma once

#include <algorithm>
#include <cstdint>

#include "search/criteria.h"

namespace kovlat {

/// Sets `result` to the position of the last non-blank character among the
/// first min(count, 250) positions of `text`; 0 when all are blank, and a
/// count of 0 or less unchanged.
void ICLEN(std::int32_t& result, const char* text, std::int32_t count);

/// Raises the codes 97 to 122 (a to z) in `text` to capitals, in place.
void raise_letters(char* text, std::size_t count);

/// A text of Width positions: the first n characters of `text` with small
/// letters a to z raised to capitals, then blanks.
template <std::size_t Width>
Text<Width> CONVTU(const char* text, std::int32_t n) {
  Text<Width> result;
  result.fill(' ');
  auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(Width)));
  std::copy_n(text, count, result.begin());
  raise_letters(result.data(), count);
  return result;
}

}  // namespace kovlat
