// The opens that the program branches on itself: the list file, whose
// absence gets the reminder, and each listed file, which may be not found.
// Every other failure of these opens is a failure of the run.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/console_text.h"
#include "lineio/status.h"
#include "session.h"
#include "support/files.h"
#include "support/report_text.h"

namespace {

using search_testing::Session;
using testing_support::Op;
using testing_support::without_line_ends;

enum class ListFile { missing, directory, unreadable, present };

struct ListCase {
  const char* what;
  ListFile list;
  int open_error;  // the list's open fails with it; 0: no fault
  int status;
  const char* report_piece;  // a piece of the failure report
};

// Guards against a list that exists but cannot be read being taken for a
// missing one: the reminder and status 0 told the user to make a file
// that is there.
const ListCase list_cases[] = {
    {"missing", ListFile::missing, 0, 0, ""},
    {"a directory", ListFile::directory, 0, 4, "The name is that of a directory, not of a file"},
    {"not readable", ListFile::unreadable, 0, 4, "Access to the file is refused"},
    {"no handle left", ListFile::present, EMFILE, 4, "Too many files are open"},
    {"I/O error", ListFile::present, EIO, 4, "could not be read"},
    {"a lease held by another", ListFile::present, EWOULDBLOCK, 4, "in use by another program or another run"},
};

TEST(ListFileOpen, OnlyAMissingListGetsTheReminder) {
  for (const ListCase& c : list_cases) {
    Session s;
    s.add("ZIVK.EER", testing_support::built_error_file());
    s.add("KOVLAT.OUT", "old report\r\n");
    if (c.list == ListFile::directory) s.add("KOVLAT.INP", "").directory = true;
    if (c.list == ListFile::unreadable) s.add("KOVLAT.INP", "A.TXT\r\n").readable = false;
    if (c.list == ListFile::present) s.add("KOVLAT.INP", "A.TXT\r\n");
    if (c.open_error != 0) s.fake.fail(Op::open, 1, c.open_error);
    s.answer({"", "dog", "", "", ""});
    EXPECT_EQ(s.run(), c.status) << c.what;
    EXPECT_EQ(s.console() == console_text::missing_list, c.status == 0) << c.what << "\n" << s.console();
    EXPECT_EQ(s.report(), "old report\r\n") << c.what;
    std::string report = without_line_ends(s.fake.error_output);
    EXPECT_NE(report.find(c.report_piece), std::string::npos) << c.what << "\n" << report;
    if (c.status == 4 && c.open_error != EMFILE) {
      EXPECT_NE(report.find("FILE=KOVLAT.INP, UNIT=20"), std::string::npos) << c.what << "\n" << report;
    }
  }
}

struct ListedCase {
  const char* what;
  void (*make)(Session& s);  // makes "A.TXT", or leaves it out
  int open_error;            // the open of A.TXT fails with it; 0: no fault
  int status;
  const char* report_piece;
};

const ListedCase listed_cases[] = {
    {"missing", [](Session&) {}, 0, 0, ""},
    {"not readable", [](Session& s) { s.add("A.TXT", "dog\r\n").readable = false; }, 0, 0, ""},
    {"a directory", [](Session& s) { s.add("A.TXT", "").directory = true; }, 0, 0, ""},
    {"a link loop", [](Session& s) { s.add("A.TXT", "dog\r\n"); }, ELOOP, 0, ""},
    {"no handle left", [](Session& s) { s.add("A.TXT", "dog\r\n"); }, EMFILE, 4, "Too many files are open"},
    {"I/O error", [](Session& s) { s.add("A.TXT", "dog\r\n"); }, EIO, 4, "FILE=A.TXT, UNIT=22"},
};

// Guards against a search that is silently incomplete: with no handle
// left every later name was "not found" and the run ended with status 0.
TEST(ListedFileOpen, AFailureOfTheSystemEndsTheRunAndAnUnreadableFileIsNotFound) {
  const std::string summary_end = "     --------------------------------------\r\n\r\n";
  for (const ListedCase& c : listed_cases) {
    Session s;
    s.add("ZIVK.EER", testing_support::built_error_file());
    s.add("KOVLAT.INP", "A.TXT\r\nB.TXT\r\n");
    s.add("B.TXT", "a dog\r\n");
    c.make(s);
    // Opens: the list, the report (missing: then created), A.TXT.
    if (c.open_error != 0) s.fake.fail(Op::open, 3, c.open_error);
    s.answer({"", "dog", "", "", ""});
    EXPECT_EQ(s.run(), c.status) << c.what;
    std::string report = s.report();
    std::size_t summary_at = report.find(summary_end);
    ASSERT_NE(summary_at, std::string::npos) << c.what << "\n" << report;
    std::string rest = report.substr(summary_at + summary_end.size());
    if (c.status == 0) {
      EXPECT_EQ(rest,
                " *** FILE: A.TXT        not found ***\r\n --- FILE: B.TXT       \r\n      1>a dog\r\n - EOJ -\r\n")
          << c.what;
      EXPECT_EQ(s.fake.error_output, "") << c.what;
      continue;
    }
    EXPECT_EQ(rest, "") << c.what;
    EXPECT_NE(without_line_ends(s.fake.error_output).find(c.report_piece), std::string::npos) << c.what << "\n"
                                                                                              << s.fake.error_output;
  }
}

}  // namespace
