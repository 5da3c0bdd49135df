// The 80-column rules of failure reports: texts wrap at their blanks,
// numbers move to a new line when fewer than 6 columns are left, and no
// character ever stands in column 80 or beyond.
#include <gtest/gtest.h>

#include <string>

#include "internal/report_writer.h"

namespace {

using lineio::ReportWriter;

struct WrapCase {
  const char* what;
  std::size_t column;  // where the line stands when `text` is written
  const char* text;
  const char* expected;  // what follows the first `column` characters
};

constexpr WrapCase wrap_cases[] = {
    {"a text that fits to column 79", 78, "b", "b"},
    {"a text whose start would reach column 80", 79, "b", "\r\nb"},
    {"the first word decides at the start of a text", 75, "abcd efg", "\r\nabcd efg"},
    {"a word that ends before column 80", 73, " abcde", " abcde"},
    {"a word that would reach column 80 wraps before its blank", 74, " abcde", "\r\n abcde"},
    {"a later word wraps with its blank", 70, " hello world", " hello\r\n world"},
    {"the blank after the first word counts", 73, "abcdef ghi", "\r\nabcdef ghi"},
    {"a first word that fits, then a wrap at its blank", 72, "abcdef ghi", "abcdef\r\n ghi"},
    {"the last word of a text counts to the text's end", 75, " abcd", "\r\n abcd"},
};

TEST(ReportWriter, TextsWrapAtBlanksBeforeColumn80) {
  for (const WrapCase& c : wrap_cases) {
    ReportWriter out;
    out.text(std::string(c.column, 'a'));
    out.text(c.text);
    EXPECT_EQ(out.bytes(), std::string(c.column, 'a') + c.expected) << c.what;
  }
}

// The wrap before a word that would reach column 80 holds at column 0 too:
// such a word starts after a line end, even at the start of a line.
struct StartCase {
  const char* what;
  std::string text;
  std::string expected;
};

TEST(ReportWriter, TheWrapRuleHoldsAtColumn0) {
  const StartCase cases[] = {
      {"a word of 79 characters fits alone", std::string(79, 'x'), std::string(79, 'x')},
      {"a word of 79 characters and its blank reach column 80", std::string(79, 'x') + " y",
       "\r\n" + std::string(79, 'x') + "\r\n y"},
      {"a word of 80 characters", std::string(80, 'x'), "\r\n" + std::string(80, 'x')},
      {"a word longer than a line also breaks at column 80", std::string(170, 'x'),
       "\r\n" + std::string(80, 'x') + "\r\n" + std::string(80, 'x') + "\r\n" + std::string(10, 'x')},
  };
  for (const StartCase& c : cases) {
    ReportWriter out;
    out.text(c.text);
    EXPECT_EQ(out.bytes(), c.expected) << c.what;
  }
}

TEST(ReportWriter, ALineEndStartsTheCountAgain) {
  ReportWriter out;
  out.text(std::string(79, 'a'));
  out.line_end();
  out.text(std::string(79, 'b'));
  out.line_end();
  EXPECT_EQ(out.bytes(), std::string(79, 'a') + "\r\n" + std::string(79, 'b') + "\r\n");
}

struct NumberCase {
  std::size_t column;
  std::int64_t value;
  const char* expected;
};

constexpr NumberCase number_cases[] = {
    {0, 0, "0"},
    {10, 4294967295, "4294967295"},
    {73, 7, "7"},
    {74, 7, "\r\n7"},  // column + 6 reaches 80 even for one digit
    {73, 1234567890, "1234567\r\n890"},
    {5, -21, "-21"},
};

TEST(ReportWriter, NumbersNeedSixColumnsLeft) {
  for (const NumberCase& c : number_cases) {
    ReportWriter out;
    out.text(std::string(c.column, 'a'));
    out.number(c.value);
    EXPECT_EQ(out.bytes(), std::string(c.column, 'a') + c.expected) << c.column << " " << c.value;
  }
}

}  // namespace
