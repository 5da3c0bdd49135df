// The run's two ends on the real binary: the missing list file, and the
// end of job with no search string.
#include <gtest/gtest.h>

#include "support/console_text.h"
#include "support/report_text.h"
#include "support/runner.h"

namespace {

using namespace testing_support;

TEST(MissingListFile, ShowsTheReminderAndLeavesNoReport) {
  std::string dir = make_temp_dir();
  RunResult r = run_kovlat({.directory = dir, .input = "E\n"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, console_text::missing_list);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(file_exists(dir + "/KOVLAT.OUT"));
}

TEST(MissingListFile, LeavesAnExistingReportUnchanged) {
  std::string dir = make_temp_dir();
  write_file(dir + "/KOVLAT.OUT", "an old report\r\n");
  RunResult r = run_kovlat({.directory = dir, .input_is_null = true});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, console_text::missing_list);
  EXPECT_EQ(read_file(dir + "/KOVLAT.OUT"), "an old report\r\n");
}

// A list that is there but cannot be opened is no missing list: the run
// fails, and neither the reminder nor a report is made.
TEST(MissingListFile, ADirectoryNamedLikeTheListIsAFailureNotAMissingList) {
  std::string dir = make_temp_dir();
  ASSERT_EQ(system(("mkdir " + dir + "/KOVLAT.INP").c_str()), 0);
  RunResult r = run_kovlat({.directory = dir, .input_is_null = true});
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_FALSE(file_exists(dir + "/KOVLAT.OUT"));
}

TEST(EndOfJob, NoSearchStringWritesOnlyTheEndLine) {
  std::string dir = make_temp_dir();
  write_file(dir + "/KOVLAT.INP", "MISSING.TXT\r\n");
  write_file(dir + "/KOVLAT.OUT", std::string(2000, 'x'));
  RunResult r = run_kovlat({.directory = dir, .input = "\n\n"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, console_text::startup + console_text::string_prompt(1) + console_text::end_of_job);
  EXPECT_EQ(read_file(dir + "/KOVLAT.OUT"), " - EOJ -\r\n");
}

TEST(EndOfJob, AnEmptyListGivesTheSummaryAndTheEndLine) {
  std::string dir = make_temp_dir();
  write_file(dir + "/KOVLAT.INP", "");
  RunResult r = run_kovlat({.directory = dir, .input = "e\nabc\n\n\n\n"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir + "/KOVLAT.OUT"),
            criteria_block({.exact = true, .strings = {{"abc", false}}}) + " - EOJ -\r\n");
  EXPECT_EQ(r.out, console_text::startup + console_text::string_prompt(1) + console_text::word_prompt +
                       console_text::string_prompt(2) + console_text::prefix_prompt + console_text::end_of_job);
}

TEST(EndOfJob, EndOfAnswersAtTheFirstQuestionEndsWithStatusFour) {
  std::string dir = make_temp_dir();
  write_file(dir + "/KOVLAT.INP", "A.TXT\r\n");
  write_file(dir + "/KOVLAT.OUT", "kept\r\n");
  RunResult r = run_kovlat({.directory = dir, .input_is_null = true});
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(read_file(dir + "/KOVLAT.OUT"), "kept\r\n");
  // The last console operation was a read, so the close adds no line end.
  EXPECT_EQ(r.out, console_text::startup);
}

}  // namespace
