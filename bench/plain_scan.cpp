// The reference of the benchmark's hit-line checks: the tests' reference
// scan (one input statement and one LMATCH per line) over each file named,
// with the criteria of a dialogue answers file as the workloads write it.
// Prints each hit line as FILE:LINE:TEXT, the text as the report shows it.
//
//   kovlat_plain ANSWERS_FILE FILE...
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lineio/lineio.h"
#include "search/text.h"
#include "support/scan_tester.h"

namespace {

using namespace kovlat;

constexpr int searched_unit = 22;

template <std::size_t Width>
void set_field(Text<Width>& field, const std::string& text, bool exact) {
  field.fill(' ');
  text.copy(field.data(), std::min(text.size(), Width));
  if (!exact) field = CONVTU<Width>(field.data(), static_cast<std::int32_t>(Width));
}

// The answers in the dialogue's order: case; each string and its word
// answer, up to an empty string or the hundredth; AND (asked for two or
// more strings); the skip prefix.  Only the first letter of an answer
// counts, in either case.
CRITERIA read_answers(std::istream& in) {
  CRITERIA c;
  std::string line;
  auto next = [&] { return std::getline(in, line) ? line : std::string(); };
  auto letter = [](const std::string& s) { return s.empty() ? ' ' : static_cast<char>(s[0] & ~0x20); };
  c.EXACTFLAG = letter(next()) == 'E' ? 'E' : ' ';
  bool exact = c.EXACTFLAG == 'E';
  while (c.NSTR < max_strings) {
    std::string s = next();
    SearchString& e = c.STRTAB[static_cast<std::size_t>(c.NSTR)];
    set_field(e.STRTEXT, s, exact);
    ICLEN(e.STRLEN, e.STRTEXT.data(), string_width);
    if (e.STRLEN == 0) break;
    e.WORDFLAG = letter(next()) == 'W' ? 'W' : ' ';
    ++c.NSTR;
  }
  if (c.NSTR >= 2) c.ANDFLAG = letter(next()) == 'A' ? 'A' : ' ';
  set_field(c.SKIPPFX, next(), exact);
  ICLEN(c.PFXLEN, c.SKIPPFX.data(), string_width);
  return c;
}

bool scan(const CRITERIA& c, const std::string& name) {
  if (lineio::open_unit(searched_unit, name, lineio::Missing::fail) != lineio::status::ok) return false;
  for (const testing_support::ScanHit& h : testing_support::reference_scan(searched_unit, c).hits)
    std::printf("%s:%d:%.*s\n", name.c_str(), h.line, static_cast<int>(h.text.size()), h.text.data());
  return lineio::close_unit(searched_unit) == lineio::status::ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ANSWERS_FILE FILE...\n", argv[0]);
    return 2;
  }
  std::ifstream answers(argv[1]);
  CRITERIA c = read_answers(answers);
  lineio::reset_io(lineio::system_platform());
  for (int k = 2; k < argc; ++k) {
    if (!scan(c, argv[k])) {
      std::fprintf(stderr, "kovlat_plain: cannot read %s\n", argv[k]);
      return 1;
    }
  }
  return 0;
}
