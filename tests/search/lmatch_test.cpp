// The line matcher: letter case, skip prefix, first occurrences, whole
// words, AND and OR, on lines as the scan hands them over.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "search/lmatch.h"

namespace {

using kovlat::CRITERIA;
using kovlat::LineText;

enum class Letters { folded, exact };
enum class Join { any, all };
using enum Letters;
using enum Join;

// A search string as typed; an empty text marks an unused slot.
struct Typed {
  std::string_view text;
  bool word = false;
};
constexpr bool word = true;
constexpr bool hit = true;
constexpr bool miss = false;

struct MatchCase {
  std::string_view line;  // as it stands in the searched file
  Letters letters;
  Join join;
  std::string_view prefix;
  Typed strings[3];
  bool expected;
};

std::string raised(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// An 80-character answer field as the dialogue stores it.
kovlat::Text<80> stored(std::string_view typed, Letters letters, std::int32_t& length) {
  std::string text = letters == folded ? raised(typed) : std::string(typed);
  text.resize(80, ' ');
  kovlat::Text<80> field;
  text.copy(field.data(), 80);
  std::size_t last = text.find_last_not_of(' ');
  length = last == std::string::npos ? 0 : static_cast<std::int32_t>(last + 1);
  return field;
}

CRITERIA criteria_for(Letters letters, Join join, std::string_view prefix, const Typed (&strings)[3]) {
  CRITERIA c;
  c.EXACTFLAG = letters == exact ? 'E' : ' ';
  for (const Typed& s : strings) {
    if (s.text.empty()) continue;
    kovlat::SearchString& entry = c.STRTAB[static_cast<std::size_t>(c.NSTR++)];
    entry.STRTEXT = stored(s.text, letters, entry.STRLEN);
    entry.WORDFLAG = s.word ? 'W' : ' ';
  }
  c.ANDFLAG = join == all && c.NSTR > 1 ? 'A' : ' ';
  c.SKIPPFX = stored(prefix, letters, c.PFXLEN);
  return c;
}

// The line as the scan reads it: its first 130 characters, then blanks.
LineText textline(std::string_view line) {
  LineText field;
  field.fill(' ');
  line.substr(0, 130).copy(field.data(), 130);
  return field;
}

bool matches(const LineText& TEXTLINE, const CRITERIA& c) {
  LineText CMPLINE;
  return kovlat::LMATCH(TEXTLINE, c, CMPLINE);
}

// clang-format off
constexpr MatchCase match_cases[] = {
    // Letter case
    {"abc", folded, any, "", {{"abc"}}, hit},
    {"xaBcx", folded, any, "", {{"abc"}}, hit},
    {"ABC", folded, any, "", {{"abc"}}, hit},
    {"abc", folded, any, "", {{"ABC"}}, hit},
    {"abc", exact, any, "", {{"abc"}}, hit},
    {"aBc", exact, any, "", {{"abc"}}, miss},
    {"ABC", exact, any, "", {{"abc"}}, miss},
    {"abc", exact, any, "", {{"ABC"}}, miss},
    {"caf\xE9", folded, any, "", {{"CAF\xC9"}}, miss},  // codes from 128 up are never folded
    {"CAF\xC9", folded, any, "", {{"caf\xC9"}}, hit},
    {"a`b", folded, any, "", {{"A@B"}}, miss},
    {"{x}", folded, any, "", {{"[X]"}}, miss},
    {"the cat", folded, any, "", {{"THE CAT"}}, hit},
    // First occurrence and whole word
    {"CONCATENATE CAT", folded, any, "", {{"cat", word}}, miss},  // only the first occurrence is judged
    {"CONCATENATE CAT", folded, any, "", {{"cat"}}, hit},
    {"CAT CONCATENATE", folded, any, "", {{"cat", word}}, hit},
    {"concatenate cat", exact, any, "", {{"cat", word}}, miss},
    {"xcat", folded, any, "", {{"cat", word}}, miss},
    {"CAT, dog", folded, any, "", {{"cat", word}}, hit},
    {"CATS", folded, any, "", {{"cat", word}}, miss},
    {"the cat", folded, any, "", {{"cat", word}}, hit},
    {"CAT9", exact, any, "", {{"CAT", word}}, miss},
    {"9CAT", exact, any, "", {{"CAT", word}}, miss},
    {"CAT_", exact, any, "", {{"CAT", word}}, hit},
    {"_CAT_", exact, any, "", {{"CAT", word}}, hit},
    {"CAT-1", exact, any, "", {{"CAT", word}}, hit},
    {"CAT'S", exact, any, "", {{"CAT", word}}, hit},
    {"\tCAT\t", exact, any, "", {{"CAT", word}}, hit},
    {"\xE9" "CAT\xE9", folded, any, "", {{"cat", word}}, hit},
    {"\x80" "CAT\xFF", exact, any, "", {{"CAT", word}}, hit},
    {"A=X", exact, any, "", {{"=X", word}}, miss},
    {"A =X", exact, any, "", {{"=X", word}}, hit},
    // OR and AND
    {"hotdog", folded, any, "", {{"cat", word}, {"dog"}}, hit},
    {"a cat", folded, any, "", {{"cat", word}, {"dog"}}, hit},
    {"a bird", folded, any, "", {{"cat", word}, {"dog"}}, miss},
    {"CATS and dogs", folded, any, "", {{"cat", word}, {"dog"}}, hit},
    {"CATS and dogs", folded, all, "", {{"cat", word}, {"dog"}}, miss},
    {"ant bee", exact, any, "", {{"cow"}, {"elk"}, {"bee"}}, hit},
    {"ant bee", exact, any, "", {{"cow"}, {"elk"}, {"bee", word}}, hit},
    {"ant bees", exact, any, "", {{"cow"}, {"elk"}, {"bee", word}}, miss},
    {"aXb Y", exact, all, "", {{"X"}, {"Y", word}}, hit},
    {"Y aXb", exact, all, "", {{"X"}, {"Y", word}}, hit},
    {"aXb aYb", exact, all, "", {{"X"}, {"Y", word}}, miss},
    {"aXb aYb Y", exact, all, "", {{"X"}, {"Y", word}}, miss},  // the later Y is not looked at
    {"Y Y Y", exact, all, "", {{"X"}, {"Y", word}}, miss},
    {"ant bee cow", exact, all, "", {{"cow"}, {"ant"}, {"bee"}}, hit},
    {"ant bee", exact, all, "", {{"cow"}, {"ant"}, {"bee"}}, miss},
    {"CATE", exact, all, "", {{"CAT"}, {"ATE"}}, hit},  // occurrences of different strings may overlap
    {"X", exact, all, "", {{"X"}, {"X", word}}, hit},
    {"dog", folded, all, "", {{"dog"}}, hit},
    {"cat", folded, all, "", {{"dog"}}, miss},
    // Blanks and tabs in strings
    {"X marks", exact, any, "", {{"  X"}}, miss},  // leading blanks are part of the string
    {" X marks", exact, any, "", {{"  X"}}, miss},
    {"  X marks", exact, any, "", {{"  X"}}, hit},
    {"a  X", exact, any, "", {{"  X"}}, hit},
    {"A\tB", exact, any, "", {{"A B"}}, miss},  // a blank matches only a blank
    {"A B", exact, any, "", {{"A\tB"}}, miss},
    {"A\tB", folded, any, "", {{"a\tb"}}, hit},
    {"no dog here", exact, any, "", {{"dog   "}}, hit},  // trailing blanks are not part of the string
    // Skip prefix
    {"cat dog", folded, any, "c", {{"dog"}}, miss},
    {"Cat dog", folded, any, "c", {{"dog"}}, miss},
    {"a cat dog", folded, any, "c", {{"dog"}}, hit},
    {"Cat dog", exact, any, "C", {{"dog"}}, miss},
    {"cat dog", exact, any, "C", {{"dog"}}, hit},
    {"Cat dog", exact, any, "c", {{"dog"}}, hit},
    {"rEm dog", folded, any, "Rem", {{"dog"}}, miss},
    {"// cat dog", folded, all, "//", {{"cat", word}, {"dog"}}, miss},  // skipped though every string is there
    {"dog // x", folded, any, "//", {{"dog"}}, hit},
    {"  // dog", exact, any, "  //", {{"dog"}}, miss},
    {"// dog", exact, any, "  //", {{"dog"}}, hit},  // the prefix's leading blanks are needed
    {" // dog", exact, any, "  //", {{"dog"}}, hit},
    {"   // dog", exact, any, "  //", {{"dog"}}, hit},
    {"dog", exact, any, "dog house", {{"dog"}}, hit},  // a prefix longer than the line never matches it
    {"dog", exact, any, "dog", {{"dog"}}, miss},
    {"dogma", exact, any, "dog  ", {{"ma"}}, miss},  // the prefix's trailing blanks are not part of it
    {"x dog", exact, any, "", {{"dog"}}, hit},
};
// clang-format on

TEST(LMATCH, AnswersEachCaseOfTheTable) {
  int row = 0;
  for (const MatchCase& c : match_cases) {
    ++row;
    CRITERIA criteria = criteria_for(c.letters, c.join, c.prefix, c.strings);
    EXPECT_EQ(matches(textline(c.line), criteria), c.expected) << "row " << row << ": \"" << c.line << "\"";
  }
}

struct LongLineCase {
  int dots;  // the line is this many periods followed by the tail
  std::string_view tail;
  Typed string;
  bool expected;
};

constexpr LongLineCase long_line_cases[] = {
    {126, "dogs tail", {"dogs"}, hit},  // ends at 130
    {126, "dogs tail", {"tail"}, miss},
    {127, "dogs", {"dogs"}, miss},
    {127, "cats", {"cat", word}, hit},  // the s past 130 is gone: the blank after it is seen
    {126, "cats", {"cat", word}, miss},
    {128, "a b", {"a b"}, miss},
    {129, "ab", {"a"}, hit},
    {130, "a", {"a"}, miss},
    {200, "dog", {"dog"}, miss},
};

TEST(LMATCH, SeesNothingOfALinePastItsFirst130Characters) {
  for (const LongLineCase& c : long_line_cases) {
    std::string line = std::string(static_cast<std::size_t>(c.dots), '.') + std::string(c.tail);
    CRITERIA criteria = criteria_for(folded, any, "", {c.string});
    EXPECT_EQ(matches(textline(line), criteria), c.expected) << c.dots << " periods then \"" << c.tail << "\"";
  }
}

struct FieldCase {
  std::string_view content;
  int at;  // position of the content in the 255-position line field
  Letters letters;
  Typed string;
  bool expected;
};

constexpr FieldCase field_cases[] = {
    {"XYZ", 253, exact, {"XYZ"}, hit},
    {"XYZ", 253, exact, {"XYZ", word}, hit},  // ends at 255: there is nothing after it
    {"AXYZ", 252, exact, {"XYZ", word}, miss},
    {"XYZA", 128, exact, {"XYZ", word}, miss},  // the word test looks past 130 too
    {"XYZ", 253, exact, {"ZW"}, miss},          // only places where the whole string fits count
    {"xyz", 253, folded, {"XYZ", word}, hit},   // the whole field is folded
    {"XYZ", 1, exact, {"XYZ", word}, hit},
    {"XYZA", 1, exact, {"XYZ", word}, miss},
    {"XYZ", 1, exact, {"  XYZ"}, miss},
};

TEST(LMATCH, SearchesAllPositionsOfTheLineField) {
  for (const FieldCase& c : field_cases) {
    LineText line;
    line.fill(' ');
    c.content.copy(line.data() + c.at - 1, c.content.size());
    CRITERIA criteria = criteria_for(c.letters, any, "", {c.string});
    EXPECT_EQ(matches(line, criteria), c.expected) << "\"" << c.content << "\" at " << c.at;
  }
}

TEST(LMATCH, ComparesAFoldedCopyAndLeavesTheLineAsRead) {
  const LineText TEXTLINE = textline("Mixed case: ab\xE9 {z}");
  LineText CMPLINE;
  CMPLINE.fill('#');
  EXPECT_TRUE(kovlat::LMATCH(TEXTLINE, criteria_for(folded, any, "", {{"AB"}}), CMPLINE));
  EXPECT_EQ(std::string(CMPLINE.begin(), CMPLINE.end()), raised(std::string(TEXTLINE.begin(), TEXTLINE.end())));

  CMPLINE.fill('#');
  EXPECT_FALSE(kovlat::LMATCH(TEXTLINE, criteria_for(exact, any, "", {{"AB"}}), CMPLINE));
  EXPECT_EQ(CMPLINE, TEXTLINE);
}

}  // namespace
