// Output statements: layouts, the two record conventions, carriage control
// on the console, 512-byte blocks on disk and the switch from reading.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "internal/output.h"
#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;
using testing_support::Op;

struct Output : ::testing::Test {
  FakePlatform fake;
  void SetUp() override {
    reset_io(fake);
    EXPECT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
  }
  // The report's bytes once the unit is closed.
  std::string report() {
    EXPECT_EQ(close_unit(21), status::ok);
    return fake.file("OUT")->bytes;
  }
};

struct IntegerCase {
  std::int32_t value;
  int width;
  const char* text;
};

// clang-format off
constexpr IntegerCase integer_cases[] = {
    {12, 6, "    12"},   {1, 3, "  1"},    {100, 3, "100"},          {1234567, 6, "******"},
    {-5, 3, " -5"},      {0, 1, "0"},      {-1, 1, "*"},             {999999, 6, "999999"},
    {INT_MIN, 11, "-2147483648"},          {INT_MIN, 10, "**********"}, {INT_MAX, 10, "2147483647"},
    {10, 2, "10"},       {7, 2, " 7"},     {10000, 6, " 10000"},     {123456, 6, "123456"},
    {-100, 4, "-100"},   {1000, 5, " 1000"},
};
// clang-format on

TEST_F(Output, IntegerFieldsAreRightAlignedOrAsterisks) {
  std::string expected;
  for (const IntegerCase& c : integer_cases) {
    const Item field[] = {lit("["), int_field(c.width), lit("]")};
    const Value value[] = {c.value};
    ASSERT_EQ(write_statement(21, field, value), status::ok);
    expected += std::string("[") + c.text + "]\r\n";
  }
  EXPECT_EQ(report(), expected);
}

TEST_F(Output, TextFieldsPadOnTheLeftOrCut) {
  constexpr Item layout[] = {text_field(12), lit("|"), text_field(3), lit("|"), text_field()};
  const Value values[] = {"A.TXT", "abcdef", "own width  "};
  ASSERT_EQ(write_statement(21, layout, values), status::ok);
  EXPECT_EQ(report(), "       A.TXT|abc|own width  \r\n");
}

TEST_F(Output, SkipsBecomeBlanksOnlyBeforeText) {
  constexpr Item leading[] = {skip(1), lit("x")};
  constexpr Item trailing[] = {lit("x"), skip(5)};
  constexpr Item inner[] = {lit("a"), skip(3), lit("b"), skip(2), record_break(), skip(2), lit("c")};
  ASSERT_EQ(write_statement(21, leading), status::ok);
  ASSERT_EQ(write_statement(21, trailing), status::ok);
  ASSERT_EQ(write_statement(21, inner), status::ok);
  EXPECT_EQ(report(), " x\r\nx\r\na   b\r\n  c\r\n");
}

// The string list of the criteria summary: one statement, a repeated group.
TEST_F(Output, ARepeatedGroupWritesARecordPerSetOfValues) {
  constexpr Item layout[] = {
      record_break(), lit("     The following strings have been "),
      text_field(5),  lit(":"),
      record_break(), lit("     --------------------------------------"),
      record_break(), group_begin(),
      skip(1),        text_field(),
      lit(" ->"),     text_field(),
      lit("<-"),      group_end(),
  };
  const Value values[] = {"ORed ", "W", "CAT", " ", "  DOG"};
  ASSERT_EQ(write_statement(21, layout, values), status::ok);
  EXPECT_EQ(report(),
            "\r\n"
            "     The following strings have been ORed :\r\n"
            "     --------------------------------------\r\n"
            " W ->CAT<-\r\n"
            "   ->  DOG<-\r\n");
}

TEST_F(Output, WithoutAGroupTheLayoutIsUsedAgainFromItsStart) {
  constexpr Item layout[] = {lit("n="), int_field(2), lit(";")};
  const Value values[] = {1, 2, 3};
  ASSERT_EQ(write_statement(21, layout, values), status::ok);
  EXPECT_EQ(report(), "n= 1;\r\nn= 2;\r\nn= 3;\r\n");
}

// The walk stops at the first field without a value; what comes before it
// is written, and a final record break gives an empty record.
TEST_F(Output, TheWalkStopsAtAFieldWithoutAValue) {
  constexpr Item layout[] = {lit("a"), text_field(), lit("b"), record_break(), text_field(), lit("c")};
  const Value one[] = {"1"};
  ASSERT_EQ(write_statement(21, layout, one), status::ok);
  constexpr Item ends_with_break[] = {lit("x"), record_break()};
  ASSERT_EQ(write_statement(21, ends_with_break), status::ok);
  EXPECT_EQ(report(), "a1b\r\n\r\nx\r\n\r\n");
}

struct ControlCase {
  char control;
  const char* bytes;
};

constexpr ControlCase control_cases[] = {
    {' ', "\r\nXY"},   {'+', "\rXY"},       {'0', "\r\n\nXY"},
    {'1', "\r\n\fXY"}, {'2', "\r\n\n\nXY"}, {'9', "\r\n\n\n\n\n\n\n\n\n\nXY"},
    {'&', "XY"},       {'x', "\r\nXY"},
};

TEST(ConsoleOutput, EachControlCharacterGivesItsLineAdvance) {
  for (const ControlCase& c : control_cases) {
    FakePlatform fake;
    fake.set_terminal(true);
    reset_io(fake);
    const char text[] = {c.control, 'X', 'Y'};
    const Item layout[] = {lit(std::string_view(text, 3))};
    ASSERT_EQ(write_statement(console_unit, layout), status::ok);
    EXPECT_EQ(fake.console, c.bytes) << c.control;
  }
}

TEST(ConsoleOutput, RecordsReachTheTerminalOneWriteEachAndTheCloseEndsTheLine) {
  FakePlatform fake;
  fake.set_terminal(true);
  reset_io(fake);
  constexpr Item prompt[] = {record_break(), lit(" text"), record_break()};
  constexpr Item eoj[] = {lit(" - EOJ -")};
  ASSERT_EQ(write_statement(console_unit, prompt), status::ok);
  EXPECT_EQ(fake.console, "\r\n\r\ntext\r\n");
  ASSERT_EQ(write_statement(console_unit, eoj), status::ok);
  EXPECT_EQ(fake.console, "\r\n\r\ntext\r\n\r\n- EOJ -");
  ASSERT_EQ(close_all(), status::ok);
  EXPECT_EQ(fake.console, "\r\n\r\ntext\r\n\r\n- EOJ -\r\n");
}

TEST(ConsoleOutput, AfterAReadTheCloseWritesNothing) {
  FakePlatform fake;
  fake.set_terminal(true);
  reset_io(fake);
  fake.type("x\n");
  constexpr Item prompt[] = {lit(" ? ")};
  ASSERT_EQ(write_statement(console_unit, prompt), status::ok);
  char answer[1];
  ASSERT_EQ(read_record(console_unit, 1, answer), status::ok);
  ASSERT_EQ(close_all(), status::ok);
  EXPECT_EQ(fake.console, "\r\n? ");
}

// Blocks of 512 bytes, written one at a time or collected two to a write:
// a block is written once the byte after it comes, the rest at the close.
TEST(DiskOutput, IsWrittenInBlocksOf512) {
  struct Case {
    std::size_t blocks_a_write;
    std::vector<std::size_t> before_close, after_close;
  };
  const Case cases[] = {{1, {512, 512}, {512, 512, 176}}, {2, {1024}, {1024, 176}}, {3, {}, {1200}}};
  constexpr Item line[] = {text_field()};
  const std::string text(98, 'x');  // 100 bytes with the line end
  const Value value[] = {text};
  auto write_sizes = [](FakePlatform& fake) {
    std::vector<std::size_t> sizes;
    for (const std::string& w : fake.writes_to("OUT")) sizes.push_back(w.size());
    return sizes;
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    reset_io(fake, {1 << 20, 512, 512, c.blocks_a_write});
    ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(write_statement(21, line, value), status::ok);
    EXPECT_EQ(write_sizes(fake), c.before_close) << c.blocks_a_write;
    ASSERT_EQ(close_unit(21), status::ok);
    EXPECT_EQ(fake.file("OUT")->bytes.size(), 1200u);
    EXPECT_EQ(write_sizes(fake), c.after_close) << c.blocks_a_write;
  }
}

// A write of four blocks that stops after moving two of them is made again
// from the third, a block at a time, as those blocks would have been
// written each by itself: when they go through the run goes on; when the
// file takes no more, the failure falls in the block where it stopped.
TEST(DiskOutput, AWriteStoppedPartWayIsMadeAgainABlockAtATime) {
  struct Case {
    bool file_full_at_1300;  // else only the first write stops part way
    IoStatus status;
    std::vector<std::size_t> writes;
    std::size_t bytes;
  };
  const Case cases[] = {{false, status::ok, {1024, 512, 512, 452}, 2500},
                        {true, status::write_failed, {1300, 276}, 1300}};
  const std::string text(2498, 'x');
  for (const Case& c : cases) {
    FakePlatform fake;
    reset_io(fake, {1 << 20, 512, 512, 4});
    if (c.file_full_at_1300)
      fake.limit_file("OUT", 1300, ENOSPC);
    else
      fake.fail(Op::write, 1, 0);
    ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
    IoStatus s = write_record(21, text);
    if (s == status::ok) s = close_unit(21);
    EXPECT_EQ(s, c.status) << c.file_full_at_1300;
    std::vector<std::size_t> sizes;
    for (const std::string& w : fake.writes_to("OUT")) sizes.push_back(w.size());
    EXPECT_EQ(sizes, c.writes) << c.file_full_at_1300;
    EXPECT_EQ(fake.file("OUT")->bytes.size(), c.bytes) << c.file_full_at_1300;
  }
}

// Records laid out end to end, as write_records takes them, and the same
// records written a statement each, on two platforms alike in all else.
struct RecordRun {
  std::vector<std::string> texts;
  std::vector<std::size_t> groups;  // where each write_records call ends, in texts
};

RecordRun random_run(std::mt19937& random) {
  RecordRun run;
  std::size_t count = 1 + random() % 60;
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t length = random() % 4 == 0 ? random() % 150 : random() % 12;
    run.texts.push_back(std::string(length, static_cast<char>('a' + k % 26)));
    if (random() % 8 == 0 || k + 1 == count) run.groups.push_back(k + 1);
  }
  return run;
}

// Between two groups, one record on the console, before which the blocks
// owed are written.
IoStatus write_as_records(const RecordRun& run, bool laid_out) {
  std::size_t from = 0;
  for (std::size_t end : run.groups) {
    if (from > 0) {
      if (IoStatus s = write_record(console_unit, "-"); s != status::ok) return s;
    }
    if (laid_out) {
      std::string lines;
      std::vector<std::uint32_t> ends;
      for (std::size_t k = from; k < end; ++k) {
        lines += run.texts[k] + "??";  // the room for the line end, any bytes
        ends.push_back(static_cast<std::uint32_t>(lines.size()));
      }
      if (IoStatus s = write_records(21, lines, ends); s != status::ok) return s;
    } else {
      for (std::size_t k = from; k < end; ++k) {
        if (IoStatus s = write_record(21, run.texts[k]); s != status::ok) return s;
      }
    }
    from = end;
  }
  return close_unit(21);
}

// What a user can see of a run: each write in order (where to, how many
// bytes), the report's bytes, the outcome and the record it failed at, or
// what an interruption left.
struct Seen {
  std::vector<std::string> writes;
  std::string bytes;
  IoStatus status = status::ok;
  std::int64_t record = 0;
  bool interrupted = false;
  bool operator==(const Seen&) const = default;
};

Seen run_records(const RecordRun& run, bool laid_out, BlockSizes sizes, int fault, int fault_at) {
  FakePlatform fake;
  reset_io(fake, sizes);
  fake.add_file("OUT", "an old report\r\n");
  Seen seen;
  fake.after_write = [&](const std::string& path) {
    seen.writes.push_back(path + ":" + std::to_string(path == "OUT" ? fake.writes_to("OUT").back().size() : 0));
  };
  if (fault == 1) fake.fail(Op::write, fault_at, EIO);
  if (fault == 2) fake.limit_file("OUT", fault_at, ENOSPC);
  if (fault == 3) fake.interrupt_at_write(fault_at);
  EXPECT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
  try {
    seen.status = write_as_records(run, laid_out);
  } catch (const testing_support::Interrupted&) {
    seen.interrupted = true;
  }
  if (UNITREC* u = io().table.find(21)) seen.record = u->record_count;
  seen.bytes = fake.file("OUT")->bytes;
  return seen;
}

// Guards against a run of records copied at once into the buffer of a
// disk unit going out otherwise than those records one statement each:
// other writes, other bytes, a failure at another record, other records
// saved at an interruption; runs begin on an empty buffer and in the
// middle of one, fill it and go on past it.
TEST(DiskOutput, RecordsLaidOutEndToEndGoOutAsAStatementEachWould) {
  std::mt19937 random(19);
  constexpr BlockSizes sizes[] = {{512, 512, 16, 1}, {512, 512, 16, 3}, {512, 512, 64, 2}, {512, 512, 512, 4}};
  for (int round = 0; round < 400; ++round) {
    RecordRun run = random_run(random);
    BlockSizes size = sizes[static_cast<std::size_t>(round) % std::size(sizes)];
    int fault = static_cast<int>(random() % 4);
    int fault_at = fault == 2 ? static_cast<int>(random() % 600) : 1 + static_cast<int>(random() % 6);
    Seen one_each = run_records(run, false, size, fault, fault_at);
    Seen laid_out = run_records(run, true, size, fault, fault_at);
    EXPECT_EQ(laid_out, one_each) << "round " << round;
    if (fault == 0) {
      EXPECT_EQ(one_each.status, status::ok);
    }
  }
}

struct MemoryCase {
  const char* what;
  std::size_t begun;    // characters of the record begun
  bool blocks_written;  // the blocks owed are written before memory runs out
};

// Blocks of 16 bytes, four a write; a whole record of 12 bytes comes first.
constexpr MemoryCase memory_cases[] = {
    {"the record begun lies in the buffer only", 2, false},
    // Guards against the blocks owed being written at the failure with
    // the first bytes of the record begun in them.
    {"the record begun reaches a block owed", 20, false},
    {"the record begun reaches a block already written", 20, true},
};

// Memory that runs out in the middle of a record leaves the file ending
// after the last whole record, however much of the record begun was in a
// block that is owed or already written.
TEST(DiskOutput, MemoryRunningOutMidRecordLeavesWholeRecords) {
  for (const MemoryCase& c : memory_cases) {
    FakePlatform fake;
    reset_io(fake, {512, 512, 16, 4});
    ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
    ASSERT_EQ(write_record(21, "0123456789"), status::ok);  // 12 bytes with its CR LF
    UNITREC* u = io().table.find(21);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(put_text(*u, std::string(c.begun, 'X')), status::ok);
    if (c.blocks_written) {
      ASSERT_EQ(write_due_blocks(), status::ok);
    }
    try {
      out_of_memory();
    } catch (const testing_support::ExitCalled& e) {
      EXPECT_EQ(e.status, 4) << c.what;
    }
    EXPECT_EQ(fake.file("OUT")->bytes, "0123456789\r\n") << c.what;
  }
}

TEST(DirectionSwitch, AnExistingFileIsReplacedFromItsStartAtTheFirstWrite) {
  FakePlatform fake;
  reset_io(fake);
  fake.add_file("OUT", std::string(5000, 'o'));
  ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
  EXPECT_EQ(fake.file("OUT")->bytes.size(), 5000u);
  constexpr Item line[] = {lit(" new")};
  ASSERT_EQ(write_statement(21, line), status::ok);
  ASSERT_EQ(close_unit(21), status::ok);
  EXPECT_EQ(fake.file("OUT")->bytes, " new\r\n");
}

TEST(DirectionSwitch, WritingAfterReadingCutsTheFileAtTheReadPosition) {
  for (std::size_t block : {1u, 3u, 65536u}) {
    FakePlatform fake;
    reset_io(fake, {block, 512, 512});
    fake.add_file("F", "line1\r\nline2\r\nline3\r\n");
    ASSERT_EQ(open_unit(22, "F", Missing::fail), status::ok);
    char field[12];
    ASSERT_EQ(read_record(22, 12, field), status::ok);
    constexpr Item line[] = {lit("X")};
    ASSERT_EQ(write_statement(22, line), status::ok);
    ASSERT_EQ(close_unit(22), status::ok);
    EXPECT_EQ(fake.file("F")->bytes, "line1\r\nX\r\n") << block;
  }
}

}  // namespace
