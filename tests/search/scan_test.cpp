// The file scan: the list file walked, each file announced on the report
// and the console, its hit lines on the report; and the failures that end
// a scan through the check.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/console_text.h"
#include "session.h"
#include "support/files.h"
#include "support/limit_cases.h"
#include "support/report_text.h"
#include "support/scan_tester.h"

namespace {

using search_testing::add_fixture;
using search_testing::Session;
using testing_support::Op;

const std::string dots(126, '.');

// The list of the scan's run (session.h): blank lines, a name with
// leading blanks, names of files that cannot be searched, the report, and
// names cut at 12 characters.
const search_testing::Fixture fixture = {
    .list =
        "A.TXT\r\n"
        "\r\n"
        "     \r\n"
        "  B.TXT\r\n"
        "MISSING.TXT\r\n"
        "EMPTY.TXT\r\n"
        "KOVLAT.OUT\r\n"
        "LOCKED.TXT\r\n"
        "ADIR\r\n"
        "A.TXT AND MORE\r\n"
        "LONGNAME.TXTX",
    .b = "no match\r\nDOG\r\n",
};

const std::string fixture_summary =
    testing_support::criteria_block({.strings = {{"CAT", true}, {"DOG", false}}, .prefix = "#"});

// Line 3 is blank and line 4 skipped by the prefix; both are counted.
const std::string a_hits =
    "      1>The cat sat.\r\n"
    "      5>hotdog stand\r\n"
    "      6>" +
    dots +
    "DOGS\r\n"
    "      7>Cat\t\r\n"
    "      8> # dog\r\n";

const std::string fixture_report = fixture_summary + " --- FILE: A.TXT       \r\n" + a_hits +
                                   " --- FILE:   B.TXT     \r\n"
                                   "      2>DOG\r\n"
                                   " *** FILE: MISSING.TXT  not found ***\r\n"
                                   " --- FILE: EMPTY.TXT   \r\n"
                                   " *** FILE: KOVLAT.OUT   not found ***\r\n"
                                   " *** FILE: LOCKED.TXT   not found ***\r\n"
                                   " *** FILE: ADIR         not found ***\r\n"
                                   " --- FILE: A.TXT AND MO\r\n" +
                                   a_hits +
                                   " --- FILE: LONGNAME.TXT\r\n"
                                   "      1>Hot DOG\r\n"
                                   " - EOJ -\r\n";

std::string fixture_console() {
  using namespace console_text;
  return startup + string_prompt(1) + word_prompt + string_prompt(2) + word_prompt + string_prompt(3) + and_prompt +
         prefix_prompt + heading("A.TXT       ") + heading("  B.TXT     ") + not_found("MISSING.TXT ") +
         heading("EMPTY.TXT   ") + not_found("KOVLAT.OUT  ") + not_found("LOCKED.TXT  ") + not_found("ADIR        ") +
         heading("A.TXT AND MO") + heading("LONGNAME.TXT") + end_of_job;
}

struct Setting {
  bool terminal;
  lineio::BlockSizes sizes;
};

// Block sizes of 1 to 7 bytes cross every refill and flush boundary.
constexpr Setting settings[] = {
    {true, {}}, {false, {}}, {true, {1, 1, 1}}, {false, {1, 1, 1}}, {true, {2, 3, 5}}, {false, {7, 2, 3}},
};

TEST(Scan, ReportsEveryListedFileAndOnlyTheHitLinesGoToTheReport) {
  for (const Setting& setting : settings) {
    Session s(setting.sizes, setting.terminal);
    add_fixture(s, fixture);
    ASSERT_EQ(s.run(), 0) << s.fake.error_output;
    EXPECT_EQ(s.report(), fixture_report)
        << "terminal " << setting.terminal << ", read block " << setting.sizes.disk_read;
    EXPECT_EQ(s.console(), fixture_console()) << "terminal " << setting.terminal;
    EXPECT_EQ(s.fake.error_output, "");
    EXPECT_EQ(s.fake.open_handles(), 0);
  }
}

// Guards against the list and the searched files being opened for
// writing: the system then sees a writer on each of them (file watchers
// fire, a listed program cannot run, a read lease is broken).  Only the
// report's own open asks for writing; KOVLAT.OUT listed as a name to
// search is opened for reading.
TEST(Scan, OnlyTheReportIsOpenedForWriting) {
  Session s;
  add_fixture(s, fixture);
  ASSERT_EQ(s.run(), 0) << s.fake.error_output;
  std::vector<bool> report_opens;  // read only?
  int read_opens = 0;
  for (const auto& [path, read_only, no_wait] : s.fake.opens) {
    if (path == "KOVLAT.OUT")
      report_opens.push_back(read_only);
    else
      EXPECT_TRUE(read_only) << path;
    read_opens += read_only ? 1 : 0;
  }
  // The report is missing: it is looked for, then created; then listed.
  EXPECT_EQ(report_opens, (std::vector<bool>{false, false, true}));
  EXPECT_GE(read_opens, 10);  // the list and every listed name
}

// Guards against a terminal given as standard input for reading only
// (`exec </dev/tty`): the first prompt was written to that handle and the
// run ended with a write failure.
TEST(Scan, ATerminalGivenForReadingOnlyGetsThePromptsAndLines) {
  Session s;
  s.fake.set_terminal_read_only(true);
  add_fixture(s, fixture);
  ASSERT_EQ(s.run(), 0) << s.fake.error_output;
  EXPECT_EQ(s.console(), fixture_console());
  EXPECT_EQ(s.report(), fixture_report);
}

// The limits table, every row at every block size; the same rows run
// once through the real binary in the reliability tests.
TEST(Scan, EachLimitHoldsAtEveryBlockSize) {
  // The expected texts show seven digits as asterisks, as the report does.
  EXPECT_EQ(testing_support::hit(1000000, "cat"), " ******>cat\r\n");
  for (const testing_support::LimitCase& c : testing_support::limit_cases()) {
    for (const Setting& setting : settings) {
      Session s(setting.sizes, setting.terminal);
      for (const auto& [name, bytes] : c.files) s.add(name, bytes);
      s.answer_script(c.answers);
      ASSERT_EQ(s.run(), 0) << c.what << ": " << s.fake.error_output;
      std::string where = c.what + ", terminal " + std::to_string(setting.terminal) + ", read block " +
                          std::to_string(setting.sizes.disk_read);
      EXPECT_TRUE(s.report() == c.report) << where;
      if (!c.shown.empty()) {
        EXPECT_NE(s.console().find(c.shown), std::string::npos) << where;
      }
      if (!c.never_shown.empty()) {
        EXPECT_EQ(s.console().find(c.never_shown), std::string::npos) << where;
      }
    }
  }
}

struct RecordCase {
  std::string_view bytes;  // of the searched file
  std::string_view hits;   // the report lines after its heading
};

// An exact search for "a": every line that holds one is a hit.
// clang-format off
constexpr RecordCase record_cases[] = {
    {"a1\r\na2", "      1>a1\r\n      2>a2\r\n"},  // the last line needs no line end
    {"a1\r\n\r\nb\r\na4\r\n", "      1>a1\r\n      4>a4\r\n"},
    {"a1\r\na2\r\n\x1a" "a3\r\n", "      1>a1\r\n      2>a2\r\n"},  // a Ctrl-Z ends the data
    {"a1\r\na2\x1a" "a3\r\n", "      1>a1\r\n      2>a2\r\n"},
    {"\x1a" "a1\r\n", ""},
    {"a1\raa2\raa3", "      1>a1\r\n      2>a2\r\n      3>a3\r\n"},  // the byte after a CR goes with it
    {"a1\na2\n", "      1>a1\na2\n\r\n"},  // a lone LF is an ordinary character
    {"a\tb  \r\n", "      1>a\tb\r\n"},
    {"", ""},
};
// clang-format on

TEST(Scan, ReadsEachSearchedFileRecordByRecord) {
  const std::string long_line = "a" + std::string(599, 'x');
  std::vector<std::pair<std::string, std::string>> cases;
  for (const RecordCase& c : record_cases) cases.emplace_back(c.bytes, c.hits);
  cases.emplace_back(long_line + "\r\na2\r\n", "      1>" + long_line.substr(0, 130) + "\r\n      2>a2\r\n");
  for (const lineio::BlockSizes& sizes : testing_support::block_sizes) {
    for (const auto& [bytes, hits] : cases) {
      Session s(sizes);
      s.answer({"E", "a", "", "", ""});
      s.add("KOVLAT.INP", "T.TXT\r\n");
      s.add("T.TXT", bytes);
      ASSERT_EQ(s.run(), 0);
      EXPECT_TRUE(
          s.report().ends_with("   ->a<-\r\n"
                               "     --------------------------------------\r\n"
                               "\r\n"
                               " --- FILE: T.TXT       \r\n" +
                               hits + " - EOJ -\r\n"))
          << "read block " << sizes.disk_read << ", file \"" << bytes.substr(0, 20) << "\":\n"
          << s.report();
    }
  }
}

// A file cut short by another process while it is searched ends where its
// reads find the end: the run reports what a file that short from the start
// gives.  The cut comes after a chosen read, at the position it reached, so
// nothing races the reads.
TEST(Scan, AFileCutWhileItIsSearchedEndsWhereItsReadsEnd) {
  std::string text;
  for (int n = 1; n <= 3000; ++n) text += "line " + std::to_string(n) + (n % 10 == 0 ? " dog" : "") + "\r\n";
  auto run = [](lineio::BlockSizes sizes, const std::string& bytes, int cut_after) {
    auto s = std::make_unique<Session>(sizes);
    s->answer({"", "dog", "", "", ""});
    s->add("KOVLAT.INP", "CUT.TXT\r\nA.TXT\r\n");
    s->add("CUT.TXT", bytes);
    s->add("A.TXT", "a dog\r\n");
    if (cut_after > 0) s->fake.cut_after_read("CUT.TXT", cut_after);
    EXPECT_EQ(s->run(), 0) << s->fake.error_output;
    return s;
  };
  const std::string whole = run({}, text, 0)->report();
  for (lineio::BlockSizes sizes : {lineio::BlockSizes{512, 512, 512}, lineio::BlockSizes{1000, 1, 7}}) {
    for (int cut_after : {1, 2, 5}) {
      auto cut = run(sizes, text, cut_after);
      ASSERT_TRUE(cut->fake.cut_at()) << "read block " << sizes.disk_read << ", cut after read " << cut_after;
      auto at = static_cast<std::size_t>(*cut->fake.cut_at());
      EXPECT_LT(at, text.size());
      EXPECT_EQ(cut->report(), run(sizes, text.substr(0, at), 0)->report()) << "cut at " << at;
      EXPECT_NE(cut->report(), whole) << "the cut was not seen, cut at " << at;
    }
  }
}

// A small run whose progress lines go to the report and to the console.
void add_small_fixture(Session& s) {
  s.answer({"", "dog", "", "", ""});
  s.add("KOVLAT.INP", "A.TXT\r\nNONE.TXT\r\n");
  s.add("A.TXT", "a dog\r\n");
}

// A failed console write ends the run at once, and the check still writes
// out the report.  Every write is failed in turn, and each outcome checked:
// the run ends with status 4; a failed write of the report's block leaves
// the report empty; after any other no line has reached the console
// without the report, and for each line exactly one failed write (its own
// on the console) leaves it in the report alone, as it was written there
// first.
TEST(Scan, ProgressLinesReachTheReportBeforeTheConsole) {
  Session clean;
  add_small_fixture(clean);
  ASSERT_EQ(clean.run(), 0);
  int writes = clean.fake.calls(Op::write);

  const std::string lines[] = {" --- FILE: A.TXT       ", " *** FILE: NONE.TXT     not found ***", " - EOJ -"};
  int report_alone[std::size(lines)] = {};
  std::size_t report_writes_failed = 0;
  for (int n = 1; n <= writes; ++n) {
    Session s;
    add_small_fixture(s);
    s.add("ZIVK.EER", testing_support::built_error_file());
    s.fake.fail(Op::write, n, EIO);
    EXPECT_EQ(s.run(), 4) << "write " << n;
    if (s.fake.error_output.find("FILE=KOVLAT.OUT") != std::string::npos) {
      EXPECT_EQ(s.report(), "") << "write " << n;
      ++report_writes_failed;
      continue;
    }
    for (std::size_t i = 0; i < std::size(lines); ++i) {
      bool on_console = s.console().find(lines[i].substr(1)) != std::string::npos;
      bool in_report = s.report().find(lines[i] + "\r\n") != std::string::npos;
      EXPECT_TRUE(in_report || !on_console) << lines[i] << ", write " << n;
      if (in_report && !on_console) ++report_alone[i];
    }
  }
  for (std::size_t i = 0; i < std::size(lines); ++i) EXPECT_EQ(report_alone[i], 1) << lines[i];
  EXPECT_EQ(report_writes_failed, clean.fake.writes_to("KOVLAT.OUT").size());
}

struct Fault {
  Op op;
  int error;  // 0 for a write: half the bytes, then the disk is full
  const char* what;
};

constexpr Fault faults[] = {
    {Op::read, EIO, "read"},
    {Op::write, EIO, "write"},
    {Op::write, 0, "short write"},
    {Op::close, EIO, "close"},
};

// Every read, write and close of the fixture run is failed in turn.  The
// run must end through the check, with the report holding what was
// written before the failure: after a read or close fails in the middle of
// the scan, the heading already shown on the console is in the report.
TEST(Scan, EveryFailedReadWriteOrCloseEndsTheRunThroughTheCheck) {
  Session clean;
  add_fixture(clean, fixture);
  ASSERT_EQ(clean.run(), 0);
  bool failed_mid_scan = false;
  for (const Fault& fault : faults) {
    int calls = clean.fake.calls(fault.op);
    ASSERT_GT(calls, 0) << fault.what;
    for (int n = 1; n <= calls; ++n) {
      Session s;
      add_fixture(s, fixture);
      s.fake.fail(fault.op, n, fault.error);
      EXPECT_EQ(s.run(), 4) << fault.what << " " << n;
      EXPECT_NE(s.fake.error_output, "") << fault.what << " " << n;
      std::string report = s.fake.file("KOVLAT.OUT") ? s.report() : "";
      EXPECT_TRUE(fixture_report.starts_with(report)) << fault.what << " " << n << ":\n" << report;
      // A failed write may be the report's own, which loses its block.
      if (fault.op == Op::write || s.console().find("--- FILE:   B.TXT") == std::string::npos) continue;
      failed_mid_scan = true;
      EXPECT_NE(report.find(" --- FILE:   B.TXT     \r\n"), std::string::npos) << fault.what << " " << n;
    }
  }
  EXPECT_TRUE(failed_mid_scan);
}

}  // namespace
