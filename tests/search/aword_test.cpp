// The whole-word test on an occurrence and its two neighbours.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "search/aword.h"
#include "search/criteria.h"

namespace {

using namespace std::string_view_literals;
using kovlat::AWORD;

// A 255-position line field holding `content` from position `at`.
kovlat::LineText line_field(std::string_view content, int at = 1) {
  kovlat::LineText line;
  line.fill(' ');
  content.copy(line.data() + at - 1, content.size());
  return line;
}

struct WordCase {
  std::string_view line;
  int P;
  int M;
  char expected;
};

// clang-format off
constexpr WordCase word_cases[] = {
    {"CAT", 1, 3, 'Y'},
    {"CATS", 1, 3, 'N'},             // at position 1 only the character after counts
    {"THE CAT", 5, 3, 'Y'},          // followed by the blanks that fill the field
    {"CONCATENATE", 4, 3, 'N'},
    {"(CAT)", 2, 3, 'Y'},
    {"9AB", 2, 2, 'N'},
    {"AB9", 1, 2, 'N'},
    {"A10", 2, 2, 'N'},
    {"DON'T", 1, 3, 'Y'},
    {"_MAX_", 2, 3, 'Y'},
    {"MAX-1", 1, 3, 'Y'},
    {"\xE9" "CAT\xE9", 2, 3, 'Y'},
    {"\x80" "CAT\xFF", 2, 3, 'Y'},
    {"\tCAT\t", 2, 3, 'Y'},
    {"\0CAT\0"sv, 2, 3, 'Y'},
    {"A=X", 2, 2, 'N'},              // a string that begins with a separator still needs one before it
    {"X= B", 1, 2, 'Y'},
    {"A B", 2, 1, 'N'},              // the occurrence's own characters are never looked at
    {"- -", 2, 1, 'Y'},
    {"concatenate", 4, 3, 'N'},      // unfolded lines give the same answers
    {"xCAT", 2, 3, 'N'},
    {"CATx", 1, 3, 'N'},
    {"cat", 1, 3, 'Y'},
};
// clang-format on

TEST(AWORD, LooksOnlyAtTheCharactersJustBeforeAndJustAfter) {
  for (const WordCase& c : word_cases) {
    kovlat::LineText line = line_field(c.line);
    EXPECT_EQ(AWORD(line.data(), 255, c.P, c.M), c.expected) << "\"" << c.line << "\" P " << c.P << " M " << c.M;
  }
}

struct Neighbour {
  char c;
  bool is_word;
};

constexpr Neighbour neighbours[] = {
    {'0', true},     {'9', true},     {'A', true},     {'Z', true},     {'a', true},     {'z', true},
    {'/', false},    {':', false},    {'@', false},    {'[', false},    {'`', false},    {'{', false},
    {'_', false},    {'-', false},    {'\'', false},   {' ', false},    {'\t', false},   {'\0', false},
    {'\x7F', false}, {'\x80', false}, {'\xC0', false}, {'\xE1', false}, {'\xFF', false},
};

TEST(AWORD, OnlyLettersAndDigitsNextToTheOccurrenceJoinIt) {
  for (const Neighbour& n : neighbours) {
    char expected = n.is_word ? 'N' : 'Y';
    std::string before = std::string(1, n.c) + "X";
    std::string after = " X" + std::string(1, n.c);
    EXPECT_EQ(AWORD(line_field(before).data(), 255, 2, 1), expected) << "code " << int(n.c) << " before";
    EXPECT_EQ(AWORD(line_field(after).data(), 255, 2, 1), expected) << "code " << int(n.c) << " after";
  }
}

struct EdgeCase {
  std::string_view content;
  int at;
  int W;
  int P;
  int M;
  char expected;
};

constexpr EdgeCase edge_cases[] = {
    {"XYZ", 253, 255, 253, 3, 'Y'},  // ends at the last position: nothing after it
    {"AXYZ", 252, 255, 253, 3, 'N'}, {" XYZ", 252, 255, 253, 3, 'Y'},
    {"CATS", 1, 3, 1, 3, 'Y'},  // ends at the width: what lies beyond is not looked at
    {"CATS", 1, 4, 1, 3, 'N'},       {"SCAT", 1, 4, 2, 3, 'N'},
};

TEST(AWORD, AnOccurrenceThatEndsAtTheWidthHasNothingAfterIt) {
  for (const EdgeCase& c : edge_cases) {
    kovlat::LineText line = line_field(c.content, c.at);
    EXPECT_EQ(AWORD(line.data(), c.W, c.P, c.M), c.expected)
        << "\"" << c.content << "\" at " << c.at << ", W " << c.W << " P " << c.P << " M " << c.M;
  }
}

}  // namespace
