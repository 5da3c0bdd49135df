// The criteria dialogue: the prompts as the console shows them, and how
// each answer is taken into CRITERIA.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/console_text.h"
#include "session.h"
#include "support/report_text.h"

namespace {

using namespace std::string_view_literals;
using search_testing::Session;

kovlat::CRITERIA run_dialogue() {
  kovlat::CRITERIA criteria;
  kovlat::run_dialogue(criteria);
  return criteria;
}

std::string text(const kovlat::Text<80>& field) { return {field.begin(), field.end()}; }
std::string blanks_to_80(std::string_view s) { return std::string(s) + std::string(80 - s.size(), ' '); }

enum class Question { exact, word, join };
using enum Question;

struct FlagCase {
  Question question;
  std::string_view answer;
  char expected;
};

constexpr FlagCase flag_cases[] = {
    {exact, "E", 'E'},    {exact, "e", 'E'},    {exact, "exactly", 'E'}, {exact, "Ex", 'E'},
    {exact, "", ' '},     {exact, " E", ' '},  // only the first character counts
    {exact, "\tE", ' '},  {exact, "x", ' '},    {exact, "W", ' '},       {exact, "%", ' '},
    {exact, "\xC5", ' '}, {exact, "\xE5", ' '},  // the same letter in the upper half is another code
    {word, "W", 'W'},     {word, "w", 'W'},     {word, "word", 'W'},     {word, "", ' '},
    {word, " w", ' '},    {word, "E", ' '},     {word, "\xD7", ' '},     {word, "\xF7", ' '},
    {join, "A", 'A'},     {join, "a", 'A'},     {join, "and", 'A'},      {join, "", ' '},
    {join, "or", ' '},    {join, " A", ' '},    {join, "W", ' '},        {join, "\xC1", ' '},
};

TEST(Dialogue, TakesTheLetterAnswersByTheirFirstCharacterInEitherCase) {
  for (const FlagCase& c : flag_cases) {
    Session s;
    s.answer({c.question == exact ? c.answer : "E", "x", c.question == word ? c.answer : "", "y", "", "",
              c.question == join ? c.answer : "", ""});
    kovlat::CRITERIA got = run_dialogue();
    ASSERT_EQ(got.NSTR, 2) << "answer \"" << c.answer << "\"";
    char flag = c.question == exact ? got.EXACTFLAG : c.question == word ? got.STRTAB[0].WORDFLAG : got.ANDFLAG;
    EXPECT_EQ(flag, c.expected) << "answer \"" << c.answer << "\"";
  }
}

struct StoreCase {
  std::string_view case_answer;
  std::string_view typed;
  std::string_view stored;
  int length;
};

constexpr StoreCase store_cases[] = {
    {"", "abc", "ABC", 3},       {"", "  abc", "  ABC", 5},  // leading blanks are kept
    {"", "abc   ", "ABC", 3},    {"", " a  b ", " A  B", 5},       {"", "aB1-c_d \xE9z{`", "AB1-C_D \xE9Z{`", 12},
    {"", "\t", "\t", 1},  // a tab is not blank
    {"", "a\0b"sv, "A\0B"sv, 3}, {"e", "aBc \xE9", "aBc \xE9", 5},
};

TEST(Dialogue, StoresStringsAndPrefixUpperCasedOnlyWhenCaseIsIgnored) {
  for (const StoreCase& c : store_cases) {
    Session s;
    s.answer({c.case_answer, c.typed, "", "", c.typed});
    kovlat::CRITERIA got = run_dialogue();
    ASSERT_EQ(got.NSTR, 1) << "\"" << c.typed << "\"";
    EXPECT_EQ(text(got.STRTAB[0].STRTEXT), blanks_to_80(c.stored)) << "\"" << c.typed << "\"";
    EXPECT_EQ(got.STRTAB[0].STRLEN, c.length) << "\"" << c.typed << "\"";
    EXPECT_EQ(text(got.SKIPPFX), blanks_to_80(c.stored)) << "\"" << c.typed << "\"";
    EXPECT_EQ(got.PFXLEN, c.length) << "\"" << c.typed << "\"";
    EXPECT_EQ(got.ANDFLAG, ' ');
  }
}

TEST(Dialogue, CutsLongAnswersAtEightyAndDropsTheRestOfTheLine) {
  std::string typed;
  for (int i = 0; i < 85; ++i) typed += "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
  std::string raised = typed.substr(0, 80);
  for (char& ch : raised)
    if (ch >= 'a') ch = static_cast<char>(ch - 32);
  Session s;
  s.answer({"", typed, "w", "", typed});
  kovlat::CRITERIA got = run_dialogue();
  ASSERT_EQ(got.NSTR, 1);
  EXPECT_EQ(text(got.STRTAB[0].STRTEXT), raised);
  EXPECT_EQ(got.STRTAB[0].STRLEN, 80);
  EXPECT_EQ(got.STRTAB[0].WORDFLAG, 'W');
  EXPECT_EQ(text(got.SKIPPFX), raised);
  EXPECT_EQ(got.PFXLEN, 80);
}

TEST(Dialogue, ABlankPrefixAnswerGivesNoPrefix) {
  for (std::string_view prefix : {""sv, "   "sv}) {
    Session s;
    s.answer({"", "x", "", "y", "", "", "", prefix});
    kovlat::CRITERIA got = run_dialogue();
    EXPECT_EQ(got.PFXLEN, 0) << "\"" << prefix << "\"";
  }
}

TEST(Dialogue, AnAnswerOfBlanksEndsTheList) {
  using namespace console_text;
  const std::string eighty_blanks(80, ' ');
  for (std::string_view end : {""sv, " "sv, std::string_view(eighty_blanks)}) {
    Session s;
    s.answer({"", "one", "w", end, "   "});
    kovlat::CRITERIA got = run_dialogue();
    EXPECT_EQ(got.NSTR, 1);
    EXPECT_EQ(got.PFXLEN, 0);
    EXPECT_EQ(s.console(), startup + string_prompt(1) + word_prompt + string_prompt(2) + prefix_prompt);
  }
}

// The list file names one file that would give a heading if it were searched.
void add_list(Session& s) {
  s.add("KOVLAT.INP", "A.TXT\r\n");
  s.add("A.TXT", "x y\r\n");
}

TEST(Dialogue, NoSearchStringEndsTheRunWithTheEndLineAlone) {
  using namespace console_text;
  for (std::string_view first : {""sv, "   "sv}) {
    Session s;
    add_list(s);
    s.answer({"E", first, "leftover"});
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(s.console(), startup + string_prompt(1) + end_of_job);
    EXPECT_EQ(s.report(), " - EOJ -\r\n");
  }
}

TEST(Dialogue, OneStringGetsNoAndOrQuestion) {
  using namespace console_text;
  Session s;
  add_list(s);
  s.answer({"e", "y", "W", "", ""});
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(s.console(), startup + string_prompt(1) + word_prompt + string_prompt(2) + prefix_prompt +
                             heading("A.TXT       ") + end_of_job);
  EXPECT_EQ(s.report(), testing_support::criteria_block({.exact = true, .strings = {{"y", true}}}) +
                            " --- FILE: A.TXT       \r\n"
                            "      1>x y\r\n"
                            " - EOJ -\r\n");
}

TEST(Dialogue, TheHundredthStringIsFollowedByTheAndOrQuestion) {
  using namespace console_text;
  Session s;
  s.add("KOVLAT.INP", "");
  s.answer("");
  std::string prompts = startup;
  testing_support::Summary listed{.all = true};
  for (int i = 1; i <= 100; ++i) {
    std::string string = "s" + std::to_string(i);
    s.answer({string, i % 2 == 0 ? "w" : ""});
    prompts += string_prompt(i) + word_prompt;
    listed.strings.push_back({"S" + std::to_string(i), i % 2 == 0});
  }
  s.answer({"a", "", "not read"});
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(s.console(), prompts + and_prompt + prefix_prompt + end_of_job);
  EXPECT_NE(s.console().find("\r\nEnter search string 100 (80 character max / <cr> to end) ... \r\n"),
            std::string::npos);
  EXPECT_EQ(s.report(), testing_support::criteria_block(listed) + " - EOJ -\r\n");
}

TEST(Dialogue, TheConsoleEndingWhileAnAnswerIsAwaitedEndsTheRunThroughTheCheck) {
  using namespace console_text;
  Session s;
  add_list(s);
  s.answer({"", "dog"});
  EXPECT_EQ(s.run(), 4);
  EXPECT_NE(s.fake.error_output, "");
  EXPECT_TRUE(s.console().starts_with(startup + string_prompt(1) + word_prompt)) << s.console();
  EXPECT_EQ(s.console().find("FILE:"), std::string::npos);
}

struct Delivery {
  bool terminal;
  std::size_t console_read;  // bytes a read of the console takes at most
};

// At a terminal a Ctrl-Z ends the answer it stands in; the rest of its
// typed line is dropped and the lines after it are read as usual.
TEST(Dialogue, ATypedCtrlZEndsTheAnswerItStandsIn) {
  const std::string answers =
      "E\x1aignored\ncat\x1a"
      "dog\nx\x1aW\n\n#\x1a\n";
  const std::string report =
      testing_support::criteria_block({.exact = true, .strings = {{"cat", false}}, .prefix = "#"}) + " - EOJ -\r\n";
  Session s({65536, 512, 512}, true);
  s.add("KOVLAT.INP", "");
  s.answer_script(answers);
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.report(), report);
}

// Guards against answers that are not typed being read past a Ctrl-Z: from
// a file or a pipe the input ends there, so the question after the answer
// it ends meets the end of input, however the bytes arrive; the outcome of
// the same bytes typed line by line is the one above.
TEST(Dialogue, ACtrlZEndsAnswersThatAreNotTypedThere) {
  using namespace console_text;
  const std::string answers =
      "E\x1aignored\ncat\x1a"
      "dog\nx\x1aW\n\n#\x1a\n";
  for (std::size_t read_size : {std::size_t{512}, std::size_t{1}, std::size_t{3}}) {
    Session s({65536, read_size, 512}, false);
    s.add("KOVLAT.INP", "");
    s.add("KOVLAT.OUT", "an old report\r\n");
    s.fake.type(answers);
    EXPECT_EQ(s.run(), 4) << read_size;
    EXPECT_EQ(s.console(), startup + string_prompt(1)) << read_size;
    EXPECT_EQ(s.report(), "an old report\r\n") << read_size;
  }
}

struct EndCase {
  const char* question;
  std::string answers;  // the last one begins with a Ctrl-Z
  std::string console;  // the prompts shown up to it
};

// Guards against a Ctrl-Z at the start of an answer being taken as an empty
// answer, which ended the string list and replaced the report with an end
// of job: it is the end of input, as the end-of-file key is, and the run
// ends through the check with the old report as it was.
TEST(Dialogue, ACtrlZFirstInAnAnswerEndsTheRunThroughTheCheck) {
  using namespace console_text;
  const EndCase cases[] = {
      {"case", "\x1a\n", startup},
      {"first string", "\n\x1a\n", startup + string_prompt(1)},
      {"first string, more on its line",
       "\n\x1a"
       "cat\n\n",
       startup + string_prompt(1)},
      {"word", "\ncat\n\x1aw\n", startup + string_prompt(1) + word_prompt},
      {"second string", "\ncat\nw\n\x1a\n", startup + string_prompt(1) + word_prompt + string_prompt(2)},
      {"prefix", "\ncat\nw\n\n\x1a#\n", startup + string_prompt(1) + word_prompt + string_prompt(2) + prefix_prompt},
  };
  for (const EndCase& c : cases) {
    for (Delivery d : {Delivery{false, 512}, Delivery{false, 1}, Delivery{true, 512}}) {
      Session s({65536, d.console_read, 512}, d.terminal);
      add_list(s);
      s.add("KOVLAT.OUT", "an old report\r\n");
      if (d.terminal)
        s.answer_script(c.answers);
      else
        s.fake.type(c.answers);
      EXPECT_EQ(s.run(), 4) << c.question << ", " << d.terminal << " " << d.console_read;
      EXPECT_NE(s.fake.error_output, "") << c.question;
      EXPECT_EQ(s.console(), c.console) << c.question << ", " << d.terminal << " " << d.console_read;
      EXPECT_EQ(s.report(), "an old report\r\n") << c.question << ", " << d.terminal << " " << d.console_read;
    }
  }
}

}  // namespace
