// Whole searches on the real binary with piped answers: the report bytes.
#include <gtest/gtest.h>

#include "support/console_text.h"
#include "support/runner.h"
#include "support/workspace.h"
#include "support/report_text.h"

namespace {

using namespace testing_support;

TEST(SearchRun, TheWorkedExampleGivesItsReportByteForByte) {
  Workspace w;
  w.add("KOVLAT.INP", "A.TXT\r\nB.TXT\r\n");
  w.add("A.TXT", "The cat sat.\r\nConcatenate\r\nhotdog stand\r\n");
  RunResult r = w.run(example_answers);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(w.report(), example_summary +
                            " --- FILE: A.TXT       \r\n"
                            "      1>The cat sat.\r\n"
                            "      3>hotdog stand\r\n"
                            " *** FILE: B.TXT        not found ***\r\n"
                            " - EOJ -\r\n");
  namespace shown = console_text;
  // The third string prompt has no word prompt after it, since an empty answer there ends the
  // strings; the AND prompt follows because two were given.
  EXPECT_EQ(r.out, shown::startup + shown::string_prompt(1) + shown::word_prompt + shown::string_prompt(2) +
                       shown::word_prompt + shown::string_prompt(3) + shown::and_prompt + shown::prefix_prompt +
                       shown::heading("A.TXT       ") + shown::not_found("B.TXT       ") + shown::end_of_job);
}

// The old report is far longer than the new one, so a file overwritten from its start but not cut
// would keep a tail of z's and fail the comparison of the whole text. A file without hits still
// gets its heading.
TEST(SearchRun, AnOldLongerReportIsReplacedWhole) {
  Workspace w;
  w.add("KOVLAT.INP", "A.TXT\r\n");
  w.add("A.TXT", "no hit here\r\n");
  w.add("KOVLAT.OUT", std::string(100000, 'z'));
  ASSERT_EQ(w.run(example_answers).exit_status, 0);
  EXPECT_EQ(w.report(), example_summary + " --- FILE: A.TXT       \r\n - EOJ -\r\n");
}

// KOVLAT.OUT exists, yet is reported as not found. The third name differs from the list's own only
// in case and must not open it, so the test needs a file system that tells case apart.
TEST(SearchRun, TheReportItselfIsNotSearchedButTheListIs) {
  Workspace w;
  w.add("KOVLAT.INP", "KOVLAT.OUT\r\nKOVLAT.INP\r\nkovlat.inp\r\n");
  w.add("KOVLAT.OUT", "dog dog dog\r\n");
  RunResult r = w.run("\ninp\n\n\n\n");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(w.report(), criteria_block({.strings = {{"INP", false}}}) +
                            " *** FILE: KOVLAT.OUT   not found ***\r\n"
                            " --- FILE: KOVLAT.INP  \r\n"
                            "      2>KOVLAT.INP\r\n"
                            "      3>kovlat.inp\r\n"
                            " *** FILE: kovlat.inp   not found ***\r\n"
                            " - EOJ -\r\n");
}

TEST(SearchRun, SkipPrefixAndAndModeWorkTogether) {
  Workspace w;
  w.add("KOVLAT.INP", "A.TXT\r\n");
  w.add("A.TXT",
        "// cat and dog\r\n"    // skipped by the prefix
        "cat and hotdog\r\n"    // both
        "cat alone\r\n"         // dog missing
        "concatenated dog\r\n"  // cat only inside a word
        "DOG, CAT!\r\n");
  // Ignore case; cat as a word; dog embedded; AND; prefix //.
  RunResult r = w.run("\ncat\nW\ndog\nx\n\nand\n//\n");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // With case ignored the summary shows the strings in capitals, while the hits keep the file's
  // own letters.
  EXPECT_EQ(w.report(), criteria_block({.strings = {{"CAT", true}, {"DOG", false}}, .all = true, .prefix = "//"}) +
                            " --- FILE: A.TXT       \r\n"
                            "      2>cat and hotdog\r\n"
                            "      5>DOG, CAT!\r\n"
                            " - EOJ -\r\n");
}

}  // namespace
