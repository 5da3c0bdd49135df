// The --lf option on the real binary: an LF that no CR takes also ends a
// line of the list and of every searched file, on one thread and on many,
// in small files read ahead and in big ones read by parts; the report's
// lines still end in CR LF, and without the option nothing changes.
#include <gtest/gtest.h>

#include <string>

#include "support/report_text.h"
#include "support/runner.h"
#include "support/workspace.h"

namespace {

using namespace testing_support;

RunResult run_with(const Workspace& w, bool lf, const char* threads) {
  RunOptions o = w.options(example_answers);
  if (lf) o.arguments = {"--lf"};
  o.env["KOVLAT_THREADS"] = threads;
  return run_kovlat(o);
}

std::string report_of(const std::string& hits) {
  return example_summary + " --- FILE: A.TXT       \r\n" + hits +
         " *** FILE: B.TXT        not found ***\r\n - EOJ -\r\n";
}

struct Case {
  const char* name;
  std::string bytes;
  std::string hits;  // of the example's criteria: CAT as a word or DOG anywhere
};

const std::string long_line = std::string(127, 'x') + " cat";

// clang-format off
const Case cases[] = {
    {"LF lines", "The cat sat.\nConcatenate\nhotdog stand\n", "      1>The cat sat.\r\n      3>hotdog stand\r\n"},
    {"CR LF lines", "The cat sat.\r\nConcatenate\r\nhotdog stand\r\n",
     "      1>The cat sat.\r\n      3>hotdog stand\r\n"},
    {"mixed, the last line unended", "The cat sat.\r\nConcatenate\nhotdog stand",
     "      1>The cat sat.\r\n      3>hotdog stand\r\n"},
    {"a lone CR takes the byte after it", "x\rThe cat\ndog\r", "      2>he cat\r\n      3>dog\r\n"},
    {"an LF taken by a CR, then one alone", "cat\r\n\ndog\n", "      1>cat\r\n      3>dog\r\n"},
    {"a Ctrl-Z ends the data", "a cat\n\x1a" "dog\n", "      1>a cat\r\n"},
    {"the word past column 130 of a long line", long_line + "\ndog\n",
     "      2>dog\r\n"},
    {"a CR in a line ends it there", "hot\rXdog\n", "      2>dog\r\n"},
};
// clang-format on

TEST(LfOption, EndsTheLinesOfTheListAndOfTheFilesAtTheirLfs) {
  for (const Case& c : cases) {
    for (const char* threads : {"1", "4"}) {
      Workspace w;
      w.add("KOVLAT.INP", "A.TXT\nB.TXT\n");
      w.add("A.TXT", c.bytes);
      RunResult r = run_with(w, true, threads);
      ASSERT_EQ(r.exit_status, 0) << c.name << r.err;
      EXPECT_EQ(w.report(), report_of(c.hits)) << c.name << ", threads " << threads;
    }
  }
}

TEST(LfOption, WithoutItAnLfIsACharacterOfTheLine) {
  Workspace w;
  w.add("KOVLAT.INP", "A.TXT\nB.TXT\n");
  w.add("A.TXT", "cat\n");
  RunResult r = run_with(w, false, "1");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(w.report(), example_summary + " *** FILE: A.TXT\nB.TXT\n not found ***\r\n - EOJ -\r\n");
}

// Text with LF line ends searched with --lf gives the report that the same
// text with CR LF line ends gives without it: many small files read whole
// ahead, and a big one whose parts the workers read at their offsets.
TEST(LfOption, LfTextGivesTheReportOfItsCrLfTwinOnEveryThreadCount) {
  auto text = [](std::size_t lines, std::size_t seed, const char* end) {
    std::string t;
    for (std::size_t k = 0; k < lines; ++k) {
      std::size_t v = (k * 7919 + seed * 104729) % 1000;
      t += v < 3 ? "a cat line " : v < 6 ? "hotdog " : "nothing here ";
      t += std::string(v % 90, v % 2 ? 'q' : ' ');
      t += end;
    }
    return t;
  };
  std::string list;
  for (int k = 0; k < 40; ++k) list += "S" + std::to_string(k) + ".TXT\n";
  list += "BIG.TXT\n";
  std::string crlf_list;
  for (char ch : list) crlf_list += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  Workspace lf, crlf;
  lf.add("KOVLAT.INP", list);
  crlf.add("KOVLAT.INP", crlf_list);
  for (int k = 0; k < 40; ++k) {
    lf.add("S" + std::to_string(k) + ".TXT", text(200, static_cast<std::size_t>(k), "\n"));
    crlf.add("S" + std::to_string(k) + ".TXT", text(200, static_cast<std::size_t>(k), "\r\n"));
  }
  lf.add("BIG.TXT", text(150000, 99, "\n"));
  crlf.add("BIG.TXT", text(150000, 99, "\r\n"));
  RunResult r = run_with(crlf, false, "1");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string expected = crlf.report();
  ASSERT_GT(expected.size(), 20000u);
  for (const char* threads : {"1", "2", "4"}) {
    RunResult l = run_with(lf, true, threads);
    ASSERT_EQ(l.exit_status, 0) << l.err;
    EXPECT_EQ(lf.report(), expected) << "threads " << threads;
    EXPECT_EQ(l.out, r.out) << "threads " << threads;
  }
}

}  // namespace
