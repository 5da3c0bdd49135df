#include "support/limit_cases.h"

#include "support/console_text.h"
#include "support/report_text.h"

namespace testing_support {
namespace {

LimitCase twelve_character_names() {
  return {"list lines are cut at twelve and blank ones skipped",
          example_answers,
          {{"KOVLAT.INP", "\r\n   \r\n  A.TXT\r\nA.TXT EXTRA\r\nLONGNAME.TXTX\r\nA.TXT"},
           {"A.TXT", "a dog\r\n"},
           {"LONGNAME.TXT", "hotdog\r\n"}},
          example_summary + heading("  A.TXT") + hit(1, "a dog") + heading("A.TXT EXTRA") + hit(1, "a dog") +
              heading("LONGNAME.TXT") + hit(1, "hotdog") + heading("A.TXT") + hit(1, "a dog") + end_of_job,
          {},
          {}};
}

// "dog" ends beyond column 130 on both lines: the first is a hit through
// the "dog" that starts at 127, the second has none within its first 130.
LimitCase first_130_characters() {
  std::string head(126, '.');
  return {"lines are searched and shown in their first 130 characters",
          example_answers,
          {{"KOVLAT.INP", "A.TXT\r\n"}, {"A.TXT", head + "dogs tail\r\n" + std::string(130, '-') + "dog\r\n"}},
          example_summary + heading("A.TXT") + hit(1, head + "dogs") + end_of_job,
          {},
          {}};
}

LimitCase seven_digit_line_numbers() {
  constexpr long lines = 1000001;
  std::string text;
  text.reserve(3 * lines + 8);
  for (long n = 1; n <= lines; ++n) text += (n == 1 || n >= 999999) ? "cat\r\n" : "x\r\n";
  return {"line numbers of seven digits turn to asterisks",
          example_answers,
          {{"KOVLAT.INP", "MANY.TXT\r\n"}, {"MANY.TXT", text}},
          example_summary + heading("MANY.TXT") + hit(1, "cat") + hit(999999, "cat") + hit(1000000, "cat") +
              hit(1000001, "cat") + end_of_job,
          {},
          {}};
}

// String n: a letter pair, its number and 74 more letters; every even one
// must stand as a word.  Each string has one line where it stands alone
// and one where it is embedded.
LimitCase hundred_strings_of_80() {
  LimitCase c{"one hundred search strings of eighty characters", "\n", {{"KOVLAT.INP", "S.TXT\r\n"}}, {}, {}, "101"};
  Summary summary;
  std::string lines, hits;
  for (int n = 0; n < 100; ++n) {
    std::string s = "q" + std::string(1, static_cast<char>('a' + n % 26)) + std::to_string(1000 + n) +
                    std::string(74, static_cast<char>('a' + (n * 7) % 26));
    bool word = n % 2 == 0;
    c.answers += s + "\n" + (word ? "w\n" : "\n");
    std::string upper = s;
    for (char& ch : upper) ch = static_cast<char>(ch - 32 * (ch >= 'a' && ch <= 'z'));
    summary.strings.push_back({upper, word});
    std::string alone = "(" + s + ")", embedded = "x" + s + "x";
    lines += alone + "\r\n" + embedded + "\r\n";
    hits += hit(2 * n + 1, alone) + (word ? "" : hit(2 * n + 2, embedded));
  }
  c.answers += "\n\n";  // OR, no prefix; no 101st string is asked for
  c.files.emplace_back("S.TXT", lines);
  c.report = criteria_block(summary) + heading("S.TXT") + hits + end_of_job;
  return c;
}

// s1 occurs first inside s100 and stands embedded: line 1 is a hit.
LimitCase hundredth_string_ends_the_list() {
  LimitCase c{"the hundredth string ends the list",
              "E\n",
              {{"KOVLAT.INP", "A.TXT\r\n"}, {"A.TXT", "s100 here\r\nnothing\r\n"}},
              {},
              console_text::string_prompt(100) + console_text::word_prompt + console_text::and_prompt +
                  console_text::prefix_prompt,
              "101"};
  Summary summary{.exact = true};
  for (int i = 1; i <= 100; ++i) {
    c.answers += "s" + std::to_string(i) + "\n\n";
    summary.strings.push_back({"s" + std::to_string(i), false});
  }
  c.answers += "\n\n";  // OR, no prefix
  c.report = criteria_block(summary) + heading("A.TXT") + hit(1, "s100 here") + end_of_job;
  return c;
}

}  // namespace

const std::vector<LimitCase>& limit_cases() {
  static const std::vector<LimitCase> cases = {
      twelve_character_names(), first_130_characters(),           seven_digit_line_numbers(),
      hundred_strings_of_80(),  hundredth_string_ends_the_list(),
  };
  return cases;
}

}  // namespace testing_support
