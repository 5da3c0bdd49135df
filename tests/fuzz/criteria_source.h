// Criteria read from a fuzz input, keeping what the dialogue guarantees:
// strings of 1 to 80 characters ending in a non-blank, no small letters
// when case is ignored.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/byte_source.h"
#include "search/criteria.h"
#include "search/text.h"

namespace fuzz {

/// The first bytes of `bytes` in a blank-filled field, upper-cased when
/// case is ignored; its significant length.
template <std::size_t Width>
std::int32_t fill(kovlat::Text<Width>& field, const std::string& bytes, bool exact) {
  field.fill(' ');
  std::copy_n(bytes.begin(), std::min(bytes.size(), Width), field.begin());
  if (!exact) field = kovlat::CONVTU<Width>(field.data(), static_cast<std::int32_t>(Width));
  std::int32_t length = 0;
  kovlat::ICLEN(length, field.data(), static_cast<std::int32_t>(Width));
  return length;
}

/// Flags (1 exact, 2 AND, 4 prefix), the prefix, the number of strings
/// less one; per string a word flag and its text.
inline kovlat::CRITERIA read_criteria(ByteSource& in) {
  kovlat::CRITERIA c;
  std::uint8_t flags = in.byte();
  c.EXACTFLAG = flags & 1 ? 'E' : ' ';
  c.ANDFLAG = flags & 2 ? 'A' : ' ';
  bool exact = c.EXACTFLAG == 'E';
  c.PFXLEN = flags & 4 ? fill(c.SKIPPFX, in.short_text(), exact) : 0;
  int wanted = 1 + in.byte() % kovlat::max_strings;
  while (c.NSTR < wanted) {
    kovlat::SearchString s;
    s.WORDFLAG = in.byte() & 1 ? 'W' : ' ';
    s.STRLEN = fill(s.STRTEXT, in.short_text(), exact);
    if (s.STRLEN == 0) break;
    c.STRTAB[static_cast<std::size_t>(c.NSTR++)] = s;
  }
  return c;
}

}  // namespace fuzz
