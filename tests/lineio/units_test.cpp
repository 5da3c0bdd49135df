// Opening and closing units, the check and the stop, and every failure
// code of the layer produced through the in-memory platform.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "support/files.h"
#include "support/report_text.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::ExitCalled;
using testing_support::FakePlatform;
using testing_support::Op;

struct Units : ::testing::Test {
  FakePlatform fake;
  void SetUp() override { fresh(); }
  // A fresh platform for each case of a table, with the error-text file
  // that failure reports read.
  void fresh() {
    fake = FakePlatform();
    fake.add_file("ZIVK.EER", testing_support::built_error_file());
    reset_io(fake);
  }
  std::string read22(int width = 12) {
    std::string field(static_cast<std::size_t>(width), '#');
    last = read_record(22, width, field);
    return field;
  }
  IoStatus last = status::ok;
};

TEST_F(Units, NamesAreTakenFromTheFieldWithoutBlanks) {
  fake.add_file("A.TXT", "found\r\n");
  const std::string fields[] = {"A.TXT", "  A.TXT     ", "A.TXT EXTRA ", std::string("A.TXT\0B", 7)};
  for (const std::string& field : fields) {
    ASSERT_EQ(open_unit(22, field, Missing::fail), status::ok) << field;
    EXPECT_EQ(read22(), "found       ");
    ASSERT_EQ(close_unit(22), status::ok);
  }
  EXPECT_EQ(fake.open_handles(), 0);
}

struct OpenCase {
  const char* what;
  int error;  // the platform's reason for refusing the open
  Missing missing;
  int create_error;  // for a missing file that may be created
  IoStatus expected;
};

constexpr OpenCase open_cases[] = {
    {"missing, must exist", ENOENT, Missing::fail, 0, status::not_found},
    {"is a directory", EISDIR, Missing::fail, 0, status::is_directory},
    {"link loop, must exist", ELOOP, Missing::fail, 0, status::not_found},
    {"I/O error, must exist", EIO, Missing::fail, 0, status::read_failed},
    {"I/O error, need not exist", EIO, Missing::create, 0, status::read_failed},
    {"held by another, not waited for", EWOULDBLOCK, Missing::create, 0, status::in_use},
    {"too many open files", EMFILE, Missing::fail, 0, status::too_many_files},
    {"too many files in the system", ENFILE, Missing::create, 0, status::too_many_files},
    {"access refused", EACCES, Missing::fail, 0, status::access_refused},
    {"read-only file system", EROFS, Missing::create, 0, status::access_refused},
    {"invalid function", ENXIO, Missing::fail, 0, status::invalid_function},
    {"missing, created", ENOENT, Missing::create, 0, status::ok},
    {"missing, no directory", ENOENT, Missing::create, ENOENT, status::no_directory},
    {"missing, cannot create", ENOENT, Missing::create, EIO, status::create_failed},
};

TEST_F(Units, EachRefusedOpenGivesItsStatus) {
  for (const OpenCase& c : open_cases) {
    fresh();
    fake.fail(Op::open, 1, c.error);
    fake.fail(Op::open, 2, c.error);  // the read-only retry, where there is one
    if (c.create_error != 0) fake.fail(Op::create, 1, c.create_error);
    EXPECT_EQ(open_unit(21, "X.OUT", c.missing), c.expected) << c.what;
    EXPECT_EQ(fake.file("X.OUT") != nullptr, c.expected == status::ok) << c.what;
  }
}

TEST_F(Units, ANameLongerThan51CharactersIsRefused) {
  std::string name(52, 'n');
  fake.add_file(name, "");
  EXPECT_EQ(open_unit(22, name, Missing::fail), status::name_too_long);
  fake.add_file(name.substr(1), "");
  EXPECT_EQ(open_unit(22, name.substr(1), Missing::fail), status::ok);
}

TEST_F(Units, AFileRefusedForWritingIsOpenedReadOnlyAndCannotBeWritten) {
  fake.add_file("RO", "line\r\n").writable = false;
  ASSERT_EQ(open_unit(21, "RO", Missing::create), status::ok);
  EXPECT_EQ(read22(), std::string(12, '#'));  // unit 22 is not connected
  constexpr Item line[] = {lit(" x")};
  EXPECT_EQ(write_statement(21, line), status::write_failed);
  EXPECT_EQ(fake.calls(Op::write), 0);
  EXPECT_EQ(fake.file("RO")->bytes, "line\r\n");
  ASSERT_EQ(open_unit(22, "RO", Missing::fail, Access::read), status::ok);
  EXPECT_EQ(read22(), "line        ");
}

// Guards against a run that waits for ever at its start: a FIFO named as
// the report was opened (read only, after the refused read-write open) and
// waited for a writer.  A unit for writing is opened without waiting and
// takes only a disk file or a character device; a unit for reading may
// wait for a FIFO's writer, as a listed FIFO is searched.
TEST_F(Units, AUnitForWritingDoesNotWaitAndTakesOnlyADiskFileOrADevice) {
  fake.add_file("PIPE", "").pipe = true;
  fake.add_file("/dev/null", "").device = true;
  EXPECT_EQ(open_unit(21, "PIPE", Missing::create), status::invalid_function);
  EXPECT_EQ(fake.open_handles(), 0);
  for (const auto& open : fake.opens) EXPECT_TRUE(open.no_wait) << open.path;
  EXPECT_EQ(open_unit(21, "NUL", Missing::create), status::ok);
  EXPECT_TRUE(fake.opens.back().no_wait);
  EXPECT_EQ(open_unit(22, "PIPE", Missing::fail, Access::read), status::ok);
  EXPECT_FALSE(fake.opens.back().no_wait);
}

// Guards against two runs writing one report: their records were mixed.
// The lock is taken at the open, so the refused run cuts nothing; the
// refusal is told as a file in use, not as one whose access is refused.
TEST_F(Units, AFileForWritingIsLockedAndAHeldLockRefusesTheOpen) {
  fake.add_file("OUT", "another run's report\r\n").locked_elsewhere = true;
  EXPECT_EQ(open_unit(21, "OUT", Missing::create), status::in_use);
  EXPECT_EQ(fake.open_handles(), 0);
  constexpr Item line[] = {lit(" x")};
  EXPECT_EQ(write_statement(21, line), status::write_failed);  // not connected
  EXPECT_EQ(fake.file("OUT")->bytes, "another run's report\r\n");
  fake.add_file("MINE", "");
  ASSERT_EQ(open_unit(21, "MINE", Missing::create), status::ok);
  EXPECT_NE(fake.file("MINE")->lock_holder, -1);
  // A unit that only reads takes no lock and is not kept out by one.
  EXPECT_EQ(open_unit(22, "MINE", Missing::fail, Access::read), status::ok);
  ASSERT_EQ(close_unit(21), status::ok);
  EXPECT_EQ(fake.file("MINE")->lock_holder, -1);
}

// Guards against a list file that is a link to the report: the report's
// first write cut the list, and the run ended with status 0.  A file for
// writing that another unit has open is refused, and nothing is cut.
TEST_F(Units, AFileForWritingThatAnotherUnitHasOpenIsRefused) {
  fake.add_file("LIST", "A.TXT\r\n");
  fake.link("LIST", "OUT");
  ASSERT_EQ(open_unit(20, "LIST", Missing::fail, Access::read), status::ok);
  EXPECT_EQ(open_unit(21, "OUT", Missing::create), status::access_refused);
  EXPECT_EQ(fake.open_handles(), 1);
  EXPECT_EQ(fake.file("LIST")->bytes, "A.TXT\r\n");
  ASSERT_EQ(close_unit(20), status::ok);
  EXPECT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
  // Devices are shared freely: the null device as list and as report.
  fake.add_file("/dev/null", "").device = true;
  ASSERT_EQ(open_unit(20, "NUL", Missing::fail, Access::read), status::ok);
  EXPECT_EQ(open_unit(23, "NUL", Missing::create), status::ok);
}

TEST_F(Units, DeviceNamesInAnyCase) {
  fake.add_file("/dev/null", "").device = true;
  for (const char* name : {"NUL", "nul:", "Nul"}) {
    ASSERT_EQ(open_unit(21, name, Missing::create), status::ok) << name;
    ASSERT_EQ(close_unit(21), status::ok);
  }
  for (const char* name : {"AUX", "prn", "COM1:", "LPT3"}) {
    fake.add_file(name, "a real file of that name is not used");
    EXPECT_EQ(open_unit(22, name, Missing::fail), status::not_found) << name;
  }
}

// Where the system has every reserved device and opens it by its own name,
// as Windows does, each name reaches its device as a carriage-control unit.
TEST_F(Units, DeviceNamesOpenTheSystemsOwnDevices) {
  fake.devices.clear();
  for (const char* device : {"NUL", "CON", "AUX", "PRN", "COM1", "COM2", "LPT1", "LPT2", "LPT3"}) {
    fake.devices[device] = device;
    fake.add_file(device, "").device = true;
  }
  const std::pair<const char*, const char*> names[] = {
      {"prn", "PRN"}, {"COM1:", "COM1"}, {"Lpt3", "LPT3"}, {"aux:", "AUX"}};
  for (const auto& [name, device] : names) {
    ASSERT_EQ(open_unit(21, name, Missing::create), status::ok) << name;
    constexpr Item line[] = {lit(" x")};
    ASSERT_EQ(write_statement(21, line), status::ok);
    ASSERT_EQ(close_unit(21), status::ok);
    // One write per record, then the close's line end.
    EXPECT_EQ(fake.writes_to(device), (std::vector<std::string>{"\r\nx", "\r\n"})) << name;
  }
}

TEST_F(Units, AFailedOpenLeavesTheUnitUnconnectedAndClosingItDoesNothing) {
  EXPECT_EQ(open_unit(22, "MISSING", Missing::fail), status::not_found);
  EXPECT_EQ(close_unit(22), status::ok);
  EXPECT_EQ(close_unit(99), status::ok);
  EXPECT_EQ(fake.calls(Op::close), 0);
}

struct FaultCase {
  const char* what;
  Op op;
  int nth;
  int error;
  IoStatus expected;
};

// Writing 600 bytes to a report that writes each block by itself makes one
// block write (seek, write) in the statement; closing writes the rest
// (seek, write) and closes.
constexpr FaultCase fault_cases[] = {
    {"seek before a block", Op::seek, 1, EIO, status::seek_failed},
    {"write of a block", Op::write, 1, ENOSPC, status::write_failed},
    {"short write of a block", Op::write, 1, 0, status::write_failed},
    {"seek at the close", Op::seek, 2, EIO, status::seek_failed},
    {"write at the close", Op::write, 2, EIO, status::write_failed},
    {"close", Op::close, 1, EIO, status::close_failed},
    {"size at the switch", Op::size, 1, EIO, status::write_failed},
};

TEST_F(Units, EveryOutputFaultGivesItsStatus) {
  constexpr Item line[] = {text_field()};
  const std::string text(598, 'x');
  const Value value[] = {text};
  for (const FaultCase& c : fault_cases) {
    fresh();
    fake.add_file("OUT", "old");
    fake.fail(c.op, c.nth, c.error);
    reset_io(fake, {1 << 20, 512, 512, 1});
    ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
    IoStatus s = write_statement(21, line, value);
    if (s == status::ok) s = write_statement(21, line, value);
    if (s == status::ok) s = close_unit(21);
    EXPECT_EQ(s, c.expected) << c.what;
  }
}

// One policy for every write: a short or interrupted write goes on with
// the rest, for the report's blocks, the console and the failure report.
TEST_F(Units, AShortOrInterruptedWriteIsCompletedEverywhere) {
  constexpr Item line[] = {text_field()};
  const std::string text(598, 'x');
  const Value value[] = {text};
  for (bool interrupted : {false, true}) {
    for (int nth = 1; nth <= 3; ++nth) {
      fresh();
      if (interrupted)
        fake.fail(Op::write, nth, EINTR);
      else
        fake.shorten_write(nth);
      ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
      EXPECT_EQ(write_statement(21, line, value), status::ok) << nth;
      EXPECT_EQ(write_statement(console_unit, line, value), status::ok) << nth;
      EXPECT_EQ(close_unit(21), status::ok) << nth;
      EXPECT_EQ(fake.file("OUT")->bytes, text + "\r\n") << interrupted << " " << nth;
      EXPECT_EQ(fake.console, "\r\n" + text.substr(1)) << interrupted << " " << nth;
    }
  }
  std::string whole_report;
  for (bool faults : {false, true}) {
    fresh();
    if (faults) {
      fake.shorten_write(1);
      fake.fail(Op::write, 2, EINTR);
    }
    try {
      check(status::close_failed);
      FAIL() << "the check returned";
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.status, 4);
    }
    if (!faults) whole_report = fake.error_output;
  }
  EXPECT_GT(whole_report.size(), 20u) << whole_report;
  EXPECT_EQ(fake.error_output, whole_report);
}

TEST_F(Units, AReadErrorGivesItsStatusAndTheCutIsAWriteFailure) {
  fake.add_file("F", "abc\r\n");
  fake.fail(Op::read, 1, EIO);
  ASSERT_EQ(open_unit(22, "F", Missing::fail), status::ok);
  read22();
  EXPECT_EQ(last, status::read_failed);
  fake.add_file("OUT", "old contents");
  fake.fail(Op::truncate, 1, EIO);
  ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
  constexpr Item line[] = {lit(" x")};
  EXPECT_EQ(write_statement(21, line), status::write_failed);
}

TEST_F(Units, TheCheckReturnsOnSuccessAndOtherwiseFlushesReportsAndExitsFour) {
  check(status::ok);
  ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
  constexpr Item line[] = {lit(" kept")};
  ASSERT_EQ(write_statement(21, line), status::ok);
  fake.add_file("F", "");
  ASSERT_EQ(open_unit(22, "F", Missing::fail), status::ok);
  read22();
  ASSERT_EQ(last, status::end_of_file);
  try {
    check(last);
    FAIL() << "the check returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.status, 4);
  }
  EXPECT_EQ(fake.file("OUT")->bytes, " kept\r\n");
  EXPECT_NE(fake.error_output.find("FILE=F"), std::string::npos);
  EXPECT_EQ(fake.open_handles(), 0);
}

TEST_F(Units, TheStopClosesEverythingAndExitsZeroOrFourOnAFailedClose) {
  for (bool close_fails : {false, true}) {
    fresh();
    ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
    if (close_fails) fake.fail(Op::close, 1, EIO);
    try {
      stop();
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.status, close_fails ? 4 : 0);
    }
    EXPECT_EQ(fake.open_handles(), 0);
  }
}

TEST_F(Units, RecordCountsCountEveryRecordBegun) {
  fake.set_terminal(true);
  constexpr Item seven[] = {record_break(), record_break(), lit(" a"),      record_break(),
                            record_break(), record_break(), record_break(), lit(" b")};
  ASSERT_EQ(write_statement(console_unit, seven), status::ok);
  char answer[1];
  EXPECT_EQ(read_record(console_unit, 1, answer), status::end_of_file);
  try {
    check(status::end_of_file);
  } catch (const ExitCalled&) {
  }
  EXPECT_NE(fake.error_output.find("UNIT=*"), std::string::npos);
  EXPECT_NE(fake.error_output.find("RECORD=8"), std::string::npos);
}

struct LastFailureCase {
  const char* what;
  const char* name;  // opened on unit 22; "" for a file that is not there
  const char* bytes;
  int failed_read;  // the platform read that fails, 0 for none
  int reads;        // input statements, the last of which fails
  IoStatus status;
  std::uint32_t record;  // the record count that the report would show
};

constexpr LastFailureCase last_failure_cases[] = {
    {"end of file after two records", "F", "a\r\nb\r\n", 0, 3, status::end_of_file, 3},
    {"end of file of an empty file", "F", "", 0, 1, status::end_of_file, 1},
    {"read fault in the first block", "F", "a\r\nb\r\n", 1, 1, status::read_failed, 1},
    {"open of a missing file", "", "", 0, 0, status::not_found, 0},
};

// The failure that a report would show stays that of unit 22, whatever
// later operations succeed on another unit.
TEST_F(Units, TheLastFailureIsTheUnitAndRecordOfTheMostRecentFailedOperation) {
  for (const LastFailureCase& c : last_failure_cases) {
    fresh();
    EXPECT_EQ(last_failure().unit, 0) << c.what;
    EXPECT_EQ(last_failure().record_count, 0u) << c.what;
    if (*c.name != 0) fake.add_file(c.name, c.bytes);
    if (c.failed_read != 0) fake.fail(Op::read, c.failed_read, EIO);
    const char* name = *c.name != 0 ? c.name : "NONE";
    IoStatus s = open_unit(22, name, Missing::fail);
    std::string text(12, ' ');
    for (int k = 0; k < c.reads; ++k) s = read_record(22, 12, text);
    ASSERT_EQ(s, c.status) << c.what;
    fake.add_file("OTHER", "x\r\n");
    ASSERT_EQ(open_unit(20, "OTHER", Missing::fail), status::ok) << c.what;
    char field[1];
    ASSERT_EQ(read_record(20, 1, field), status::ok) << c.what;
    EXPECT_EQ(last_failure().unit, 22) << c.what;
    EXPECT_EQ(last_failure().name, name) << c.what;
    EXPECT_EQ(last_failure().record_count, c.record) << c.what;
    EXPECT_FALSE(last_failure().console) << c.what;
    close_all();
  }
}

}  // namespace

namespace {

using namespace lineio;
using testing_support::ExitCalled;
using testing_support::FakePlatform;
using testing_support::Op;

// When several closes fail at the stop, the report is about the first.
TEST(StopWithFailedCloses, TheReportNamesTheFirstUnitThatFailed) {
  FakePlatform fake;
  reset_io(fake);
  fake.add_file("ZIVK.EER", testing_support::built_error_file());
  fake.add_file("FIRST", "");
  fake.add_file("SECOND", "");
  ASSERT_EQ(open_unit(20, "FIRST", Missing::fail), status::ok);
  ASSERT_EQ(open_unit(21, "SECOND", Missing::fail), status::ok);
  fake.fail(Op::close, 1, EIO);
  fake.fail(Op::close, 2, EIO);
  try {
    stop();
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.status, 4);
  }
  // The report wraps its lines before column 80, here inside the details.
  std::string unwrapped = testing_support::without_line_ends(fake.error_output);
  EXPECT_NE(unwrapped.find("FILE=FIRST, UNIT=20"), std::string::npos) << fake.error_output;
  EXPECT_EQ(fake.error_output.find("SECOND"), std::string::npos) << fake.error_output;
}

}  // namespace
