// The significant length and the upper-case copy of fixed-width texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "search/text.h"

namespace {

using namespace std::string_view_literals;
using kovlat::CONVTU;
using kovlat::ICLEN;

// A blank field of `width` positions holding `content` from position `at`.
std::string field(std::string_view content, int at, int width) {
  std::string text(static_cast<std::size_t>(width), ' ');
  text.replace(static_cast<std::size_t>(at - 1), content.size(), content);
  return text;
}

std::string blanks_to(std::string_view text, std::size_t width) {
  std::string padded(text);
  padded.resize(width, ' ');
  return padded;
}

struct LengthCase {
  std::string_view content;
  int at;  // position of the content's first character
  int width;
  int count;
  int expected;
};

constexpr LengthCase length_cases[] = {
    {"", 1, 80, 80, 0},         {"X", 1, 80, 80, 1},         {"   X Y", 1, 80, 80, 6},
    {"Z", 80, 80, 80, 80},      {"AB\t", 1, 80, 80, 3},  // a tab is not a blank
    {"AB\0"sv, 1, 80, 80, 3},                            // nor is a NUL
    {"\t", 1, 12, 12, 1},       {"\xFF", 5, 12, 12, 5},      {"KOVLATXX.TXT", 1, 12, 12, 12},
    {"ABC", 1, 80, 0, 0},       {"ABC", 1, 80, -1, -1},   // a count below 1 comes back unchanged
    {"ABC", 1, 80, -300, -300}, {"ABCDEF", 1, 80, 3, 3},  // only the first count positions are looked at
    {"AB  X", 1, 80, 4, 2},     {"", 1, 255, 255, 0},        {"A", 1, 255, 255, 1},
    {"Z", 250, 255, 255, 250},  {"VWXYZ", 251, 255, 255, 0},  // positions past 250 are never looked at
    {"Z", 251, 255, 251, 0},    {"Y", 130, 255, 255, 130},
};

TEST(ICLEN, GivesThePositionOfTheLastNonBlankAmongTheFirst250) {
  for (const LengthCase& c : length_cases) {
    std::string text = field(c.content, c.at, c.width);
    std::int32_t result = 12345;
    ICLEN(result, text.data(), c.count);
    EXPECT_EQ(result, c.expected) << "content \"" << c.content << "\" at " << c.at << ", count " << c.count;
  }
}

struct FoldCase {
  std::string_view text;
  int count;
  std::string_view expected;
};

constexpr FoldCase fold_cases[] = {
    {"Hello, world 123", 16, "HELLO, WORLD 123"},
    {"azAZ09", 6, "AZAZ09"},
    {"`a{z@[", 6, "`A{Z@["},                              // the neighbours of a to z stay as they are
    {"\x80\xE0\xE4\xE9\xFF", 5, "\x80\xE0\xE4\xE9\xFF"},  // no letter of the code page is raised
    {"a\tb\0c"sv, 5, "A\tB\0C"sv},
    {"  x y", 5, "  X Y"},
    {"abcdef", 3, "ABC"},  // beyond the count the result is blank, not the text
    {"abc", 0, ""},
};

TEST(CONVTU, RaisesOnlyTheSmallLettersOfTheFirstCountCharacters) {
  for (const FoldCase& c : fold_cases) {
    std::string text = blanks_to(c.text, 255);
    kovlat::LineText result = CONVTU<255>(text.data(), c.count);
    EXPECT_EQ(std::string(result.begin(), result.end()), blanks_to(c.expected, 255))
        << "\"" << c.text << "\", count " << c.count;
  }
}

TEST(CONVTU, ChangesEachCodeFrom97To122By32AndNoOtherCode) {
  std::string every_code;
  for (int code = 1; code <= 255; ++code) every_code += static_cast<char>(code);
  kovlat::LineText result = CONVTU<255>(every_code.data(), 255);
  for (int code = 1; code <= 255; ++code) {
    int expected = code >= 'a' && code <= 'z' ? code - 32 : code;
    EXPECT_EQ(static_cast<unsigned char>(result[static_cast<std::size_t>(code - 1)]), expected) << "code " << code;
  }
}

TEST(CONVTU, AnEightyCharacterAnswerGivesEightyCharactersThenBlanks) {
  std::string answer;
  for (int i = 0; i < 80; ++i) answer += "abcdefghij-"[i % 11];
  std::string raised = answer;
  for (char& ch : raised)
    if (ch != '-') ch = static_cast<char>(ch - 32);

  kovlat::LineText wide = CONVTU<255>(answer.data(), 80);
  EXPECT_EQ(std::string(wide.begin(), wide.end()), raised + std::string(175, ' '));
  kovlat::Text<80> narrow = CONVTU<80>(answer.data(), 80);
  EXPECT_EQ(std::string(narrow.begin(), narrow.end()), raised);
}

}  // namespace
