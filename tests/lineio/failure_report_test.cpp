// The failure report through the in-memory platform: the failure code and
// its message record, the details each code asks for, reference trailers,
// where the error-text file is looked for, and the three notices that stand
// in for a report when that file is missing, too short or incomplete.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "lineio/failure_report.h"
#include "lineio/lineio.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::ExitCalled;
using testing_support::FakeFile;
using testing_support::FakePlatform;
using testing_support::Op;

constexpr std::size_t record_size = 152;

void put(std::string& file, std::size_t offset, std::string_view bytes) { file.replace(offset, bytes.size(), bytes); }

// An error-text file of records 0 to 265: record n holds "M<n>", and the
// fixed texts are short marks, so each part of a report can be told.
std::string marked_error_file() {
  std::string file(record_size * 266, '\0');
  for (std::size_t n = 0; n < 266; ++n) put(file, n * record_size, "M" + std::to_string(n));
  put(file, 256 * record_size, std::string(" in \0", 5));
  put(file, 260 * record_size, std::string("/\0", 2));
  put(file, 262 * record_size, std::string(" [\0", 3));
  put(file, 263 * record_size, std::string("]>\0", 3));
  put(file, 264 * record_size, std::string("]<\0", 3));
  put(file, 265 * record_size, std::string("]=\0", 3));
  return file;
}

const FailureContext unit7{7, "F.TXT", 3, false};

struct Report : ::testing::Test {
  FakePlatform fake;
  std::string report(IoStatus s, const FailureContext& context = unit7, std::string_view program_unit = "KOVLAT") {
    write_failure_report(fake, s, context, program_unit);
    EXPECT_EQ(fake.open_handles(), 0) << "the error-text file is left open";
    return fake.error_output;
  }
};

struct CodeCase {
  IoStatus status;
  const char* expected;
};

constexpr CodeCase code_cases[] = {
    {status::end_of_file, "\r\nM93, FILE=F.TXT, UNIT=7, RECORD=3/0 in KOVLAT\r\n"},
    {status::read_failed, "\r\nM123, FILE=F.TXT, UNIT=7, RECORD=3/0 in KOVLAT\r\n"},
    {status::write_failed, "\r\nM124, FILE=F.TXT, UNIT=7, RECORD=3/0 in KOVLAT\r\n"},
    {status::seek_failed, "\r\nM121, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::close_failed, "\r\nM122, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::no_directory, "\r\nM144, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::create_failed, "\r\nM101, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::too_many_files, "\r\nM141 in KOVLAT\r\n"},
    {status::out_of_memory, "\r\nM143 in KOVLAT\r\n"},
    {status::access_refused, "\r\nM158, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::invalid_function, "\r\nM159, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::in_use, "\r\nM160, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::output_into_run_file, "\r\nM161, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::error_into_run_file, "\r\nM162, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::is_directory, "\r\nM163, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::not_found, "\r\nM150, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::name_too_long, "\r\nM152, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    // Codes outside the layer's own: the sum wraps in 16 bits, and only
    // the bits of the sum ask for details.
    {-2, "\r\nM77 in KOVLAT\r\n"},
    {0x7FF0, "\r\nM63 in KOVLAT\r\n"},
    {0x47B1, "\r\nM0, FILE=F.TXT, UNIT=7, RECORD=3/0 in KOVLAT\r\n"},
};

TEST_F(Report, EachStatusShowsItsMessageAndTheDetailsItsCodeAsksFor) {
  for (const CodeCase& c : code_cases) {
    fake = FakePlatform();
    fake.add_file("ZIVK.EER", marked_error_file());
    EXPECT_EQ(report(c.status), c.expected) << c.status;
    EXPECT_EQ(fake.standard_output, "") << c.status;
  }
}

struct OlderFileCase {
  IoStatus status;
  bool older_text;  // the record of the message that stands in has a text
  const char* expected;
};

// clang-format off
constexpr OlderFileCase older_file_cases[] = {
    {status::in_use, true, "\r\nM158, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::output_into_run_file, true, "\r\nM158, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::error_into_run_file, true, "\r\nM158, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::is_directory, true, "\r\nM158, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::out_of_memory, true, "\r\nNot enough memory in KOVLAT\r\n"},
    {status::in_use, false, "\r\nThe file is in use, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::is_directory, false, "\r\nThe name is a directory's, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::output_into_run_file, false,
     "\r\nStandard output leads into a file of the run, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
    {status::error_into_run_file, false,
     "\r\nStandard error leads into a file of the run, FILE=F.TXT, UNIT=7 in KOVLAT\r\n"},
};
// clang-format on

// Guards against a report that begins with a comma: in an error-text file
// made before the layer added its messages (not enough memory, a file in
// use, standard output or error into a file of the run, a directory),
// their records are empty.  The message that such a file gives for the
// same failure stands in, or, where it has none, the layer's own text.
TEST_F(Report, AnAddedMessageWithAnEmptyRecordSaysInWordsWhatFailed) {
  for (const OlderFileCase& c : older_file_cases) {
    fake = FakePlatform();
    std::string file = marked_error_file();
    for (int m : {143, 160, 161, 162, 163}) put(file, static_cast<std::size_t>(m) * record_size, std::string(8, '\0'));
    if (!c.older_text) put(file, 158 * record_size, std::string(8, '\0'));
    fake.add_file("ZIVK.EER", file);
    EXPECT_EQ(report(c.status), c.expected) << c.status << " " << c.older_text;
  }
}

TEST_F(Report, TheConsoleIsUnitStarAndAUnitWithoutANameIsScratch) {
  fake.add_file("ZIVK.EER", marked_error_file());
  EXPECT_EQ(report(status::end_of_file, {5, "STDIN", 8, true}),
            "\r\nM93, FILE=STDIN, UNIT=*, RECORD=8/0 in KOVLAT\r\n");
  fake.error_output.clear();
  EXPECT_EQ(report(status::write_failed, {22, "", 0, false}),
            "\r\nM124, FILE=SCRATCH, UNIT=22, RECORD=0/0 in KOVLAT\r\n");
}

// The layer knows no program: the traceback names the unit it is given.
TEST_F(Report, TheTracebackNamesTheProgramUnitItIsGiven) {
  fake.add_file("ZIVK.EER", marked_error_file());
  EXPECT_EQ(report(status::close_failed, unit7, "SORTER"), "\r\nM122, FILE=F.TXT, UNIT=7 in SORTER\r\n");
}

// 152 x 511 is 77672, which 16 bits hold as 12136: the text there is used,
// not the end of the file.
TEST_F(Report, TheRecordOffsetIsComputedIn16Bits) {
  std::string file = marked_error_file();
  put(file, 12136, std::string("W511\0", 5));
  fake.add_file("ZIVK.EER", file);
  EXPECT_EQ(report(0x01B0), "\r\nW511 in KOVLAT\r\n");
}

struct TrailerCase {
  const char* what;
  std::array<unsigned char, 5> bytes;  // bytes 147 to 151 of record 93
  const char* expected;                // what follows "M93"
};

constexpr TrailerCase trailer_cases[] = {
    {"kind 1", {1, 3, 0, 0, 0}, " [3]="},
    {"kind above 1, all four numbers", {2, 1, 2, 3, 4}, " [1.2.3.4]>"},
    {"kind 0, the numbers end at the first 0", {0, 7, 8, 0, 9}, " [7.8]<"},
    {"a first number of 0 is still shown", {200, 0, 4, 0, 0}, " [0.4]>"},
    {"kind 0 with a number", {0, 6, 0, 0, 0}, " [6]<"},
    {"a CR alone is a kind", {'\r', 0, 0, 0, 0}, " [0]>"},
    {"CR LF: no trailer", {'\r', '\n', 5, 5, 5}, ""},
    {"two NULs: no trailer", {0, 0, 5, 5, 5}, ""},
};

TEST_F(Report, AReferenceTrailerFollowsTheMessageText) {
  for (const TrailerCase& c : trailer_cases) {
    fake = FakePlatform();
    std::string file = marked_error_file();
    put(file, 93 * record_size + 147, std::string(c.bytes.begin(), c.bytes.end()));
    fake.add_file("ZIVK.EER", file);
    EXPECT_EQ(report(status::end_of_file),
              std::string("\r\nM93") + c.expected + ", FILE=F.TXT, UNIT=7, RECORD=3/0 in KOVLAT\r\n")
        << c.what;
  }
}

TEST_F(Report, ATextEndsAtItsNulOrBeforeTheTrailer) {
  std::string file = marked_error_file();
  put(file, 141 * record_size, std::string(147, 'T'));
  fake.add_file("ZIVK.EER", file);
  // A text that would reach column 80 from column 0 starts after a line end.
  std::string expected = "\r\n\r\n" + std::string(80, 'T') + "\r\n" + std::string(67, 'T') + " in KOVLAT\r\n";
  EXPECT_EQ(report(status::too_many_files), expected);
}

struct MissingCase {
  IoStatus status;
  const char* expected;
};

// The number is the code's low byte plus 1, not the message number plus 1.
constexpr MissingCase missing_cases[] = {
    {status::end_of_file, "Cannot Open Error file \"ZIVK.EER\", error # 94"},
    {status::too_many_files, "Cannot Open Error file \"ZIVK.EER\", error # 142"},
    {status::write_failed, "Cannot Open Error file \"ZIVK.EER\", error # 125"},
    {0x01B0, "Cannot Open Error file \"ZIVK.EER\", error # 256"},
};

TEST_F(Report, NoErrorTextFileAnywhereGivesTheCodeOnly) {
  for (const MissingCase& c : missing_cases) {
    fake = FakePlatform();
    fake.env["PATH"] = "/bin:/usr/bin";
    EXPECT_EQ(report(c.status), c.expected) << c.status;
  }
}

struct SizeCase {
  std::size_t size;
  IoStatus status;
  const char* expected;
};

constexpr SizeCase size_cases[] = {
    {0, status::end_of_file, "Incompatible error file: ZIVK.EER"},
    {16416, status::end_of_file, "Incompatible error file: ZIVK.EER"},
    // Guards against a file that holds the messages but not the fixed
    // texts: the report's pieces ran together ("RECORD=30KOVLAT").
    {16417, status::end_of_file, "Incompatible error file: ZIVK.EER"},
    {16417, status::write_failed, "Incompatible error file: ZIVK.EER"},
    {record_size * 124 + 1, status::write_failed, "Incompatible error file: ZIVK.EER"},
    {record_size * 265, status::write_failed, "Incompatible error file: ZIVK.EER"},
    // One byte of the last fixed text is enough, as for record 108.
    {record_size * 265 + 1, status::write_failed, "\r\nM124, FILE=F.TXT, UNIT=7, RECORD=3/0 in KOVLAT\r\n"},
};

TEST_F(Report, AShortErrorTextFileGivesItsNotice) {
  for (const SizeCase& c : size_cases) {
    fake = FakePlatform();
    fake.add_file("ZIVK.EER", marked_error_file().substr(0, c.size));
    EXPECT_EQ(report(c.status), c.expected) << c.size;
  }
}

struct FileFaultCase {
  Op op;
  int nth;  // 1: record 108; 2 to 12: records 255 to 265; 13: the message
  const char* expected;
};

constexpr FileFaultCase fault_cases[] = {
    {Op::read, 1, "Incompatible error file: ZIVK.EER"},
    {Op::seek, 1, "Incompatible error file: ZIVK.EER"},
    {Op::read, 3, "Incompatible error file: ZIVK.EER"},  // a fixed text unread
    {Op::read, 7, "Incompatible error file: ZIVK.EER"},
    {Op::read, 13, " Missing Error Text"},
    {Op::seek, 13, " Missing Error Text"},
    {Op::open, 1, "Cannot Open Error file \"ZIVK.EER\", error # 125"},
};

TEST_F(Report, AFailedCallOnTheErrorTextFileCountsAsAnUnreadableRecord) {
  for (const FileFaultCase& c : fault_cases) {
    fake = FakePlatform();
    fake.add_file("ZIVK.EER", marked_error_file());
    fake.fail(c.op, c.nth, EIO);
    EXPECT_EQ(report(status::write_failed), c.expected) << c.nth;
  }
}

struct SearchCase {
  const char* what;
  std::string path;   // PATH, or "-" for none
  bool in_current;    // a file in the current directory too
  std::string found;  // the label of the file used; empty: none is found
  std::size_t notices;
};

const std::string long_entry(4087, 'd');     // leaves no room for "/ZIVK.EER"
const std::string longest_entry(4086, 'e');  // leaves just room

// Each file's record 124 holds its label.
const std::pair<std::string, std::string> placed[] = {
    {"/a/ZIVK.EER", "in a"},
    {"/b/ZIVK.EER", "in b"},
    {"/c/ZIVK.EER", "in c"},
    {"/ZIVK.EER", "in root"},
    {longest_entry + "/ZIVK.EER", "in longest"},
};

const SearchCase search_cases[] = {
    {"the current directory comes first", "/a:/b", true, "here", 0},
    {"no PATH", "-", false, "", 0},
    {"the first directory that has it", "/none:/b:/a", false, "in b", 0},
    {"a directory ending in a slash", "/none/:/c/", false, "in c", 0},
    {"an empty entry is the current directory, not the root", ":/none:", false, "", 0},
    {"an empty PATH", "", false, "", 0},
    {"too long entries are skipped, each with a notice", long_entry + ":" + long_entry + ":/a", false, "in a", 2},
    {"the longest entry that fits", "/none:" + longest_entry, false, "in longest", 0},
    {"the longest entry with its own slash", longest_entry + "/", false, "in longest", 0},
    {"a too long entry with its own slash", long_entry + "/:/a", false, "in a", 1},
};

// Runs each search case with an error-text file at every place of `files`
// (its record 124 holding the label) and checks the file used and the
// notices written for entries too long.
template <std::size_t N, std::size_t M>
void expect_searches(Report& t, const SearchCase (&cases)[N], const std::pair<std::string, std::string> (&files)[M],
                     std::optional<SearchPathRules> rules) {
  const std::string notice = "Path > 42 characters in length not processed";
  for (const SearchCase& c : cases) {
    t.fake = FakePlatform();
    if (rules) t.fake.path_rules = *rules;
    auto place = [&t](const std::string& path, const std::string& label) {
      std::string file = marked_error_file();
      put(file, 124 * record_size, label + std::string(1, '\0'));
      t.fake.add_file(path, file);
    };
    for (const auto& [path, label] : files) place(path, label);
    if (c.in_current) place("ZIVK.EER", "here");
    if (c.path != "-") t.fake.env["PATH"] = c.path;
    std::string expected = c.found.empty() ? "Cannot Open Error file \"ZIVK.EER\", error # 125"
                                           : "\r\n" + c.found + ", FILE=F.TXT, UNIT=7, RECORD=3/0 in KOVLAT\r\n";
    EXPECT_EQ(t.report(status::write_failed), expected) << c.what;
    std::string notices;
    for (std::size_t i = 0; i < c.notices; ++i) notices += notice;
    EXPECT_EQ(t.fake.standard_output, notices) << c.what;
  }
}

TEST_F(Report, TheErrorTextFileIsLookedForInTheCurrentDirectoryThenOnPath) {
  expect_searches(*this, search_cases, placed, std::nullopt);
}

struct ProgramCase {
  const char* what;
  std::optional<std::string> program_dir;
  std::string path;
  bool in_current;
  std::string found;
};

const ProgramCase program_cases[] = {
    {"beside the program when PATH leads nowhere", "/c", "/none", false, "in c"},
    {"beside the program when PATH is not set", "/c", "-", false, "in c"},
    {"the program in the root directory", "/", "/none", false, "in root"},
    {"PATH comes before the program's directory", "/c", "/none:/b", false, "in b"},
    {"the current directory comes before it", "/c", "/none", true, "here"},
    {"a program directory without the file", "/none", "/none", false, ""},
    {"a system that cannot tell the program's directory", std::nullopt, "/none", false, ""},
};

// A program started by its path from elsewhere finds the texts that were
// installed or unpacked with it.
TEST_F(Report, TheErrorTextFileIsLookedForBesideTheProgramLast) {
  for (const ProgramCase& c : program_cases) {
    fake = FakePlatform();
    fake.program_dir = c.program_dir;
    for (const auto& [path, label] : placed) {
      std::string file = marked_error_file();
      put(file, 124 * record_size, label + std::string(1, '\0'));
      fake.add_file(path, file);
    }
    if (c.in_current) {
      std::string file = marked_error_file();
      put(file, 124 * record_size, std::string("here\0", 5));
      fake.add_file("ZIVK.EER", file);
    }
    if (c.path != "-") fake.env["PATH"] = c.path;
    std::string expected = c.found.empty() ? "Cannot Open Error file \"ZIVK.EER\", error # 125"
                                           : "\r\n" + c.found + ", FILE=F.TXT, UNIT=7, RECORD=3/0 in KOVLAT\r\n";
    EXPECT_EQ(report(status::write_failed), expected) << c.what;
  }
}

// Windows' rules: PATH split at ';', a directory and the name joined with a
// backslash, paths shorter than 260 characters.  A colon is part of a
// directory there, not a separator.
const std::string long_windows_entry = "C:\\" + std::string(248, 'd');     // with "\\ZIVK.EER", 260 characters
const std::string longest_windows_entry = "C:\\" + std::string(247, 'e');  // with it, 259: room for the NUL

const std::pair<std::string, std::string> placed_on_windows[] = {
    {"C:\\a\\ZIVK.EER", "in a"},
    {"C:\\b\\ZIVK.EER", "in b"},
    {"D:\\ZIVK.EER", "in root"},
    {longest_windows_entry + "\\ZIVK.EER", "in longest"},
};

const SearchCase windows_search_cases[] = {
    {"the current directory comes first", "C:\\a;C:\\b", true, "here", 0},
    {"the first directory that has it", "C:\\none;C:\\b;C:\\a", false, "in b", 0},
    {"a directory ending in a backslash", "C:\\none\\;C:\\a\\", false, "in a", 0},
    {"a drive's root", "D:\\", false, "in root", 0},
    {"a colon does not split the list", "C:\\none:C:\\a", false, "", 0},
    {"an empty entry is the current directory", ";C:\\none;", false, "", 0},
    {"a too long entry is skipped with a notice", long_windows_entry + ";C:\\b", false, "in b", 1},
    {"the longest entry that fits", longest_windows_entry, false, "in longest", 0},
};

TEST_F(Report, OnWindowsPathIsSplitAtSemicolonsAndJoinedWithBackslashes) {
  expect_searches(*this, windows_search_cases, placed_on_windows, SearchPathRules{';', '\\', 260});
}

// Guards against a FIFO named like the error-text file hanging the report,
// and a directory of that name hiding a good file further on.
TEST_F(Report, AnythingButADiskFileOfTheNameIsPassedOver) {
  for (bool pipe : {true, false}) {
    fake = FakePlatform();
    std::string file = marked_error_file();
    put(file, 124 * record_size, std::string("on PATH\0", 8));
    fake.add_file("/a/ZIVK.EER", file);
    FakeFile& here = fake.add_file("ZIVK.EER", marked_error_file());
    here.pipe = pipe;
    here.directory = !pipe;
    fake.env["PATH"] = "/a";
    EXPECT_EQ(report(status::write_failed), "\r\non PATH, FILE=F.TXT, UNIT=7, RECORD=3/0 in KOVLAT\r\n") << pipe;
    for (const auto& open : fake.opens) EXPECT_TRUE(open.no_wait) << open.path;
  }
}

struct PlatformFaultCase {
  const char* what;
  Op op;
  int error;          // 0 for a write: half the bytes, then the disk is full
  bool close_report;  // the failing statement: close unit 21, else read unit 22
  const char* expected;
  const char* written;  // what the report file holds afterwards
};

constexpr PlatformFaultCase check_cases[] = {
    {"read error", Op::read, EIO, false, "\r\nM123, FILE=F, UNIT=22, RECORD=1/0 in KOVLAT\r\n", " kept\r\n"},
    {"positioning failure", Op::seek, EIO, true, "\r\nM121, FILE=OUT, UNIT=21 in KOVLAT\r\n", ""},
    {"short write", Op::write, 0, true, "\r\nM124, FILE=OUT, UNIT=21, RECORD=1/0 in KOVLAT\r\n", " ke"},
    {"close failure", Op::close, EIO, true, "\r\nM122, FILE=OUT, UNIT=21 in KOVLAT\r\n", " kept\r\n"},
};

// Each fault of the platform, from the failing statement through the check
// to the report and the end of the run.
TEST(Check, AFaultOfThePlatformEndsTheRunWithItsReport) {
  for (const PlatformFaultCase& c : check_cases) {
    FakePlatform fake;
    reset_io(fake);
    name_program_unit("KOVLAT");
    fake.add_file("ZIVK.EER", marked_error_file());
    fake.add_file("F", "abc\r\n");
    ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
    ASSERT_EQ(open_unit(22, "F", Missing::fail), status::ok);
    constexpr Item line[] = {lit(" kept")};
    ASSERT_EQ(write_statement(21, line), status::ok);
    fake.fail(c.op, 1, c.error);
    char field[12];
    IoStatus s = c.close_report ? close_unit(21) : read_record(22, 12, field);
    try {
      check(s);
      ADD_FAILURE() << c.what << ": the check returned";
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.status, 4) << c.what;
    }
    EXPECT_EQ(fake.error_output, c.expected) << c.what;
    EXPECT_EQ(fake.file("OUT")->bytes, c.written) << c.what;
  }
}

// The close all before the report may fail too; the report stays about the
// first failure, and the run still ends with status 4.
TEST(Check, AFailingCloseAllDoesNotChangeTheReport) {
  FakePlatform fake;
  reset_io(fake);
  name_program_unit("KOVLAT");
  fake.add_file("ZIVK.EER", marked_error_file());
  ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
  constexpr Item line[] = {lit(" pending")};
  ASSERT_EQ(write_statement(21, line), status::ok);
  constexpr Item seven[] = {record_break(), record_break(), record_break(), record_break(),
                            record_break(), record_break(), lit(" ?")};
  ASSERT_EQ(write_statement(console_unit, seven), status::ok);
  char answer[1];
  IoStatus s = read_record(console_unit, 1, answer);
  ASSERT_EQ(s, status::end_of_file);
  fake.fail(Op::write, fake.calls(Op::write) + 1, EIO);
  try {
    check(s);
    FAIL() << "the check returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.status, 4);
  }
  EXPECT_EQ(fake.error_output, "\r\nM93, FILE=STDIN, UNIT=*, RECORD=8/0 in KOVLAT\r\n");
}

}  // namespace
