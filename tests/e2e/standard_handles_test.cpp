// Runs started with one of the standard handles closed.  The files the run
// opens then get the lowest free handle numbers, which are those of the
// closed standard handles.
#include <gtest/gtest.h>

#include "support/console_text.h"
#include "support/runner.h"

namespace {

using namespace testing_support;

struct ClosedHandleCase {
  const char* what;
  const char* redirection;  // the shell's way of closing the handle
  bool input_is_null;
  int exit_status;
  bool searched;             // the list file was read and A.TXT searched
  bool first_question_only;  // the console shows the first question, then the end
};

// Closed standard input: no answers, the first question ends the run.
// Closed standard output: the console output goes nowhere, the run ends
// normally.  Closed standard error: the failure report goes nowhere.
constexpr ClosedHandleCase closed_cases[] = {
    {"standard input closed", "0<&-", false, 4, false, true},
    {"standard output closed", "1>&-", false, 0, true, false},
    {"standard error closed", "2>&-", true, 4, false, true},
};

// Guards against the list file taking a closed standard handle's number:
// prompts or the failure report were then written into KOVLAT.INP, and with
// input closed the answers were read from it.
TEST(ClosedStandardHandles, TheListFileIsNeitherWrittenNorReadAsTheConsole) {
  const std::string list = "A.TXT\r\n";
  for (const ClosedHandleCase& c : closed_cases) {
    std::string dir = make_temp_dir();
    write_file(dir + "/KOVLAT.INP", list);
    write_file(dir + "/A.TXT", "a dog\r\n");
    RunOptions o{.directory = dir, .input = "\ndog\n\n\n\n", .input_is_null = c.input_is_null};
    o.wrapper = {"sh", "-c", std::string("exec \"$0\" ") + c.redirection};
    RunResult r = run_kovlat(o);
    EXPECT_EQ(r.exit_status, c.exit_status) << c.what;
    EXPECT_EQ(read_file(dir + "/KOVLAT.INP"), list) << c.what;
    std::string report = read_file(dir + "/KOVLAT.OUT");
    EXPECT_EQ(report.find("      1>a dog\r\n") != std::string::npos, c.searched) << c.what << "\n" << report;
    if (c.first_question_only) {
      EXPECT_EQ(r.out, console_text::startup) << c.what;
    }
  }
}

}  // namespace
