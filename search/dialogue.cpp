// The criteria dialogue on the console.
#include <span>

#include "lineio/lineio.h"
#include "lineio/text_codes.h"
#include "search/phases.h"
#include "search/text.h"

namespace kovlat {
namespace {

using namespace lineio;

// clang-format off
constexpr Item startup_prompt[] = {
    record_break(), record_break(), lit(" *** Ostrevane - QUILLMERE - Version 1.01 ***"),
    record_break(), record_break(), record_break(), record_break(),
    lit(" Search for EXACT matches? (E)"), lit("  Or ignore case? (<cr>) ... "),
};
// clang-format on
// clang-format off
constexpr Item string_prompt[] = {
    record_break(), lit(" Enter search string "), int_field(3),
    lit(" (80 character max / <cr> to end) ... "), record_break(),
};
// clang-format on
// clang-format off
constexpr Item word_prompt[] = {
    lit("+   ... Is the above string a WORD? (W)"), record_break(),
    lit("        Or an embedded string?      (<cr>) ... "),
};
// clang-format on
// clang-format off
constexpr Item and_prompt[] = {
    lit(" AND search strings? (A)"), lit("   Or OR search strings? (<cr>) ... "),
};
// clang-format on
constexpr Item prefix_prompt[] = {lit(" Do not search lines beginning with ... ")};

void ask(Layout prompt, std::span<const Value> values = {}) { check(write_statement(console, prompt, values)); }

// Only the first character counts, in either case; anything else is blank.
char read_flag(char letter) {
  char answer[1];
  check(read_record(console, 1, answer));
  return to_capital(answer[0]) == letter ? letter : ' ';
}

Text<string_width> read_answer() {
  Text<string_width> answer;
  check(read_record(console, string_width, answer));
  return answer;
}

// Text as typed, upper-cased when the search ignores case.
Text<string_width> stored_form(const Text<string_width>& answer, const CRITERIA& c) {
  if (c.EXACTFLAG == 'E') return answer;
  return CONVTU<string_width>(answer.data(), string_width);
}

// One more string, or false on an answer of blanks.
bool ask_string(CRITERIA& c) {
  const Value number[] = {c.NSTR + 1};
  ask(string_prompt, number);
  Text<string_width> answer = read_answer();
  std::int32_t typed = 0;
  ICLEN(typed, answer.data(), string_width);
  if (typed == 0) return false;
  SearchString& entry = c.STRTAB[static_cast<std::size_t>(c.NSTR++)];
  entry.STRTEXT = stored_form(answer, c);
  ICLEN(entry.STRLEN, entry.STRTEXT.data(), string_width);
  ask(word_prompt);
  entry.WORDFLAG = read_flag('W');
  return true;
}

}  // namespace

void run_dialogue(CRITERIA& c) {
  ask(startup_prompt);
  c.EXACTFLAG = read_flag('E');
  c.NSTR = 0;
  while (c.NSTR < max_strings && ask_string(c)) {
  }
  if (c.NSTR == 0) return;
  c.ANDFLAG = ' ';
  if (c.NSTR != 1) {
    ask(and_prompt);
    c.ANDFLAG = read_flag('A');
  }
  ask(prefix_prompt);
  c.SKIPPFX = stored_form(read_answer(), c);
  ICLEN(c.PFXLEN, c.SKIPPFX.data(), string_width);
}

}  // namespace kovlat
