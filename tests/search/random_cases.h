// Random criteria and texts for the differential tests of the bulk path,
// built from a few characters so that strings, prefixes and lines meet.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "search/criteria.h"
#include "search/text.h"

namespace search_testing {

using kovlat::CRITERIA;

class Cases {
 public:
  explicit Cases(std::uint32_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool one_in(std::size_t n) { return below(n) == 0; }

  // Letters of both cases, digits, blanks, a tab, separators, a high code.
  char character() {
    static constexpr char pool[] = "aAbBcCxX9 \t-_'\x80\xe9";
    return pool[below(sizeof pool - 1)];
  }

  std::string text(std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += character();
    return s;
  }

  // A search string or prefix as the dialogue stores it: no trailing blank,
  // raised to capitals when case is ignored.
  std::string stored(std::size_t length, bool exact) {
    std::string s = text(length);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.empty()) s = "x";
    if (!exact) kovlat::raise_letters(s.data(), s.size());
    return s;
  }

  CRITERIA criteria() {
    CRITERIA c;
    c.EXACTFLAG = one_in(2) ? 'E' : ' ';
    c.ANDFLAG = one_in(3) ? 'A' : ' ';
    c.NSTR = static_cast<std::int32_t>(one_in(8) ? 10 + below(91) : 1 + below(4));
    for (std::int32_t j = 0; j < c.NSTR; ++j) {
      auto& e = c.STRTAB[static_cast<std::size_t>(j)];
      set(e.STRTEXT, stored(1 + below(one_in(10) ? 12 : 4), c.EXACTFLAG == 'E'));
      kovlat::ICLEN(e.STRLEN, e.STRTEXT.data(), kovlat::string_width);
      e.WORDFLAG = one_in(3) ? 'W' : ' ';
    }
    if (one_in(3)) {
      set(c.SKIPPFX, stored(1 + below(3), c.EXACTFLAG == 'E'));
      kovlat::ICLEN(c.PFXLEN, c.SKIPPFX.data(), kovlat::string_width);
    }
    return c;
  }

  // A line that often holds a search string or begins with the prefix,
  // in either case, and sometimes runs past the 130 searched columns.
  std::string line(const CRITERIA& c) {
    std::size_t length = one_in(6) ? 120 + below(200) : below(40);
    std::string s = text(length);
    for (int k = 0; k < 3; ++k) {
      if (!one_in(2)) continue;
      const auto& e = c.STRTAB[below(static_cast<std::size_t>(c.NSTR))];
      std::string needle(e.STRTEXT.data(), static_cast<std::size_t>(e.STRLEN));
      if (one_in(2)) needle = lower(needle);
      s.insert(below(s.size() + 1), needle);
    }
    if (c.PFXLEN > 0 && one_in(4)) s.insert(0, std::string(c.SKIPPFX.data(), static_cast<std::size_t>(c.PFXLEN)));
    return s;
  }

  static std::string lower(std::string s) {
    for (char& ch : s) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
    return s;
  }

 private:
  template <std::size_t W>
  static void set(kovlat::Text<W>& field, const std::string& s) {
    field.fill(' ');
    s.copy(field.data(), std::min(s.size(), W));
  }

  std::mt19937 random_;
};

}  // namespace search_testing
