/*
 * Decides hit or miss for one line. The compared copy is filled before any return, so callers get
 * it for misses too. A line that starts with the skip prefix is then refused, and the strings are
 * searched in that copy until one settles the AND or OR.
 */
#include "fuzz/match_model.h"

#include <cstring>

namespace fuzz {
namespace {

using kovlat::LineText;
using kovlat::SearchString;

constexpr int width = 255;
constexpr char word_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// strchr also finds the terminator, so without the first test a NUL in the line would count as a
// word character.
bool is_word(char c) { return c != '\0' && std::strchr(word_chars, c) != nullptr; }

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Position from 1 of the leftmost place where the text fits whole, or 0.
int first_place(const LineText& line, const char* text, int length) {
  for (int p = 1; p + length - 1 <= width; ++p) {
    bool same = true;
    for (int k = 0; k < length && same; ++k) same = line[static_cast<std::size_t>(p - 1 + k)] == text[k];
    if (same) return p;
  }
  return 0;
}

bool stands_alone(const LineText& line, int p, int length) {
  bool before = p > 1 && is_word(line[static_cast<std::size_t>(p - 2)]);
  int last = p + length - 1;
  bool after = last < width && is_word(line[static_cast<std::size_t>(last)]);
  return !before && !after;
}

// Only the leftmost place counts: CAT as a word fails on "CATS CAT", because place 1 is followed
// by S.
bool string_holds(const LineText& line, const SearchString& s) {
  int p = first_place(line, s.STRTEXT.data(), s.STRLEN);
  if (p == 0) return false;
  return s.WORDFLAG != 'W' || stands_alone(line, p, s.STRLEN);
}

}  // namespace

bool reference_match(const LineText& line, const kovlat::CRITERIA& c, LineText& compared) {
  for (int i = 0; i < width; ++i) {
    char ch = line[static_cast<std::size_t>(i)];
    compared[static_cast<std::size_t>(i)] = c.EXACTFLAG == 'E' ? ch : fold(ch);
  }
  // first_place gives 1 for a length of 0, so without the length test a blank prefix would refuse
  // every line.
  if (c.PFXLEN > 0 && first_place(compared, c.SKIPPFX.data(), c.PFXLEN) == 1) return false;
  for (int j = 0; j < c.NSTR; ++j) {
    bool holds = string_holds(compared, c.STRTAB[static_cast<std::size_t>(j)]);
    if (c.ANDFLAG == 'A' && !holds) return false;
    if (c.ANDFLAG != 'A' && holds) return true;
  }
  return c.ANDFLAG == 'A';
}

}  // namespace fuzz
