// Records taken in batches from the rolling buffer against input statements
// of 130 characters on the same file: the same records (as far as they are
// read), the same reads of the platform, the same record count at the end
// of the data and at a failed read; with blocks from 1 byte up, so that a
// record crosses the end of a block at every place, its CR and the byte
// the CR takes included.  The batches are counted by the I/O layer, or left
// to a caller that counts their CRs and, where those do not tell the
// records, has them taken again counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "internal/unit.h"
#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;
using testing_support::Op;

constexpr int width = 130;
constexpr std::size_t field_length = 255;

struct Taken {
  std::vector<std::string> fields;  // each record as a 255-character field
  IoStatus last = 0;                // the status that ended the reading
  std::uint32_t failed_record = 0;  // the record count of that status
  int reads = 0;                    // platform reads of the file
};

std::string as_field(std::string record) {
  if (record.size() > width) record.resize(width);
  record.resize(field_length, ' ');
  return record;
}

// Splits a batch by its record rule: a CR ends a record and takes the byte
// after it; where LFs end records too, an LF not taken ends one alone.
// Every record of a batch is whole.
std::vector<std::string> split(const RecordBatch& batch) {
  std::vector<std::string> records;
  std::string_view bytes(batch.bytes.data(), batch.bytes.size());
  std::string_view line_ends = batch.ends == LineEnds::cr_or_lf ? "\r\n" : "\r";
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of(line_ends, at);
    EXPECT_NE(end, std::string_view::npos) << "a record without its line end";
    if (end == std::string_view::npos) break;
    bool cr = bytes[end] == '\r';
    EXPECT_TRUE(!cr || end + 1 < bytes.size()) << "a CR without the byte it takes";
    records.push_back(std::string(bytes.substr(at, end - at)));
    at = end + (cr ? 2 : 1);
  }
  EXPECT_EQ(records.size(), batch.records);
  return records;
}

Taken by_statements(FakePlatform& fake) {
  Taken t;
  EXPECT_EQ(open_unit(22, "F", Missing::fail), status::ok);
  for (;;) {
    std::string field(field_length, '#');
    t.last = read_record(22, width, field);
    if (t.last != status::ok) break;
    t.fields.push_back(field);
  }
  t.failed_record = io().failure.record_count;
  t.reads = fake.calls(Op::read);
  close_all();
  return t;
}

// What a caller that counts the records itself does with a batch taken
// uncounted: where no CR stands right after a CR and no Ctrl-Z is among
// the bytes, every CR ends a record; else the batch is taken again counted.
IoStatus count_as_caller(RecordBatch& batch) {
  std::string_view bytes(batch.bytes.data(), batch.bytes.size());
  if (bytes.find("\r\r") == std::string_view::npos && bytes.find('\x1a') == std::string_view::npos) {
    batch.records = static_cast<std::uint32_t>(std::count(bytes.begin(), bytes.end(), '\r'));
    records_counted(22, batch.records);
    return status::ok;
  }
  return take_counted(22, width, batch);
}

Taken by_batches(FakePlatform& fake, RecordCount count = RecordCount::now) {
  Taken t;
  EXPECT_EQ(open_unit(22, "F", Missing::fail), status::ok);
  for (;;) {
    RecordBatch batch;
    t.last = read_records(22, width, batch, count);
    if (t.last == status::ok && !batch.counted) t.last = count_as_caller(batch);
    if (t.last != status::ok) break;
    EXPECT_GT(batch.records, 0u);
    for (const std::string& r : split(batch)) t.fields.push_back(as_field(r));
    EXPECT_EQ(io().table.find(22)->record_count, t.fields.size());
  }
  t.failed_record = io().failure.record_count;
  t.reads = fake.calls(Op::read);
  close_all();
  return t;
}

constexpr LineEnds both_rules[] = {LineEnds::cr_only, LineEnds::cr_or_lf};

// Batches counted by the I/O layer, and batches left to the caller to
// count (taken again counted where it cannot), each against the input
// statements.
void expect_same(const std::string& file, std::size_t block, int failing_read, const std::string& what, LineEnds ends) {
  FakePlatform a, b, c;
  for (FakePlatform* f : {&a, &b, &c}) {
    f->add_file("F", file);
    if (failing_read > 0) f->fail(Op::read, failing_read, EIO);
  }
  reset_io(a, {block, 512, 512});
  set_line_ends(ends);
  Taken plain = by_statements(a);
  SCOPED_TRACE(what + ", block " + std::to_string(block) + ", failing read " + std::to_string(failing_read) +
               (ends == LineEnds::cr_or_lf ? ", LFs end records" : ""));
  for (RecordCount count : {RecordCount::now, RecordCount::by_caller}) {
    FakePlatform& fake = count == RecordCount::now ? b : c;
    reset_io(fake, {block, 512, 512});
    set_line_ends(ends);
    Taken batches = by_batches(fake, count);
    SCOPED_TRACE(count == RecordCount::now ? "counted" : "counted by the caller");
    EXPECT_EQ(batches.fields, plain.fields);
    EXPECT_EQ(batches.last, plain.last);
    EXPECT_EQ(batches.failed_record, plain.failed_record);
    EXPECT_EQ(batches.reads, plain.reads);
  }
}

const std::string line200 = std::string(130, 'a') + std::string(70, 'b');

struct Case {
  const char* name;
  std::string bytes;
};

// clang-format off
const std::vector<Case> cases = {
    {"crlf lines", "abc\r\ndef\r\n"},
    {"empty file", ""},
    {"last line without line end", "abc\r\nxyz"},
    {"empty lines", "\r\n\r\nx\r\n"},
    {"a line of 200: its first 130 characters", line200 + "\r\nnext\r\n"},
    {"a line of 200 as the last, without line end", "x\r\n" + line200},
    {"a line of 200 ending in a lone CR", "x\r\n" + line200 + "\r"},
    {"lines of 130 and 131 characters", std::string(130, 'c') + "\r\n" + std::string(131, 'd') + "\r\ne\r\n"},
    {"a lone LF is an ordinary character", "abc\ndef\r\nghi\n"},
    {"CR-only lines lose a character", "ab\rcd\ref"},
    {"CR CR: the second CR is the byte taken", "ab\r\rcd\r\r\r\n"},
    {"CR as the very last byte", "abc\r"},
    {"Ctrl-Z after the last line", "abc\r\n\x1a"},
    {"Ctrl-Z inside a line ends the data", "ab\x1a" "cd\r\nef\r\n"},
    {"Ctrl-Z inside a long line", line200 + "\x1a\r\n"},
    {"Ctrl-Z alone", "\x1a" "abc\r\n"},
    {"tab, NUL and high bytes kept", std::string("a\tb\0c\xff\xe9\r\n", 9)},
    {"LF lines", "abc\ndef\n\nx"},
    {"a long LF line", line200 + "\nnext\n"},
    {"a long line ending in CR, then LF lines", line200 + "\r\n\nnext\n"},
    {"CR taking a CR before an LF", "ab\r\r\ncd\n"},
};
// clang-format on

constexpr std::size_t blocks[] = {1, 2, 3, 7, 64, 129, 130, 131, 132, 700, 65536};

TEST(RecordBatches, TakeWhatInputStatementsTake) {
  for (const Case& c : cases)
    for (LineEnds ends : both_rules)
      for (std::size_t block : blocks) expect_same(c.bytes, block, 0, c.name, ends);
}

std::string random_file(std::mt19937& random) {
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::string file;
  for (std::size_t lines = below(40); lines > 0; --lines) {
    std::size_t length = below(8) == 0 ? 120 + below(300) : below(20);
    for (std::size_t i = 0; i < length; ++i) file += "ab \n\xe9"[below(5)];
    std::size_t roll = below(12);
    file += roll == 0 ? "\r" : roll == 1 ? "\r\r" : roll == 2 ? "\n" : "\r\n";
  }
  if (below(6) == 0) file.insert(below(file.size() + 1), "\x1a");
  return file;
}

TEST(RecordBatches, TakeWhatInputStatementsTakeInRandomFiles) {
  std::mt19937 random(41);
  for (std::size_t round = 0; round < 600; ++round) {
    std::string file = random_file(random);
    std::size_t block = blocks[round % std::size(blocks)];
    for (LineEnds ends : both_rules) expect_same(file, block, 0, "round " + std::to_string(round), ends);
  }
}

// A failed read is counted at the record being read, whichever read it is:
// the first, one inside a long record, the one after a CR at a block's end,
// the one that would meet the end of the data.
TEST(RecordBatches, AFailedReadComesAtTheSameRecord) {
  std::mt19937 random(42);
  for (std::size_t round = 0; round < 300; ++round) {
    std::string file = random_file(random);
    std::size_t block = blocks[round % 8];
    int reads = static_cast<int>(file.size() / block) + 2;
    LineEnds ends = both_rules[(round / 8) % 2];
    for (int nth = 1; nth <= std::min(reads, 40); ++nth)
      expect_same(file, block, nth, "round " + std::to_string(round), ends);
  }
}

// What input statements read where LFs end records too, and where they do
// not: the records, trimmed of the field's blanks.
TEST(LineEnds, AnLfNotTakenByACrEndsARecordOnlyWhereAsked) {
  struct RuleCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> cr_only, cr_or_lf;
  };
  const RuleCase rule_cases[] = {
      {"LF lines", "ab\ncd\n", {"ab\ncd\n"}, {"ab", "cd"}},
      {"CR LF lines", "ab\r\ncd\r\n", {"ab", "cd"}, {"ab", "cd"}},
      {"mixed", "ab\r\ncd\nef", {"ab", "cd\nef"}, {"ab", "cd", "ef"}},
      {"an LF taken by a CR, then one alone", "ab\r\n\ncd", {"ab", "\ncd"}, {"ab", "", "cd"}},
      {"a CR taking a CR, then an LF", "ab\r\r\ncd", {"ab", "\ncd"}, {"ab", "", "cd"}},
      {"a CR taking a letter", "ab\rxcd\n", {"ab", "cd\n"}, {"ab", "cd"}},
      {"a Ctrl-Z ends the data",
       "ab\ncd\x1a"
       "ef\n",
       {"ab\ncd"},
       {"ab", "cd"}},
  };
  for (const RuleCase& c : rule_cases) {
    for (LineEnds ends : both_rules) {
      FakePlatform fake;
      fake.add_file("F", c.bytes);
      reset_io(fake, {3, 512, 512});
      set_line_ends(ends);
      std::vector<std::string> records;
      for (const std::string& field : by_statements(fake).fields)
        records.push_back(field.substr(0, field.find_last_not_of(' ') + 1));
      EXPECT_EQ(records, ends == LineEnds::cr_only ? c.cr_only : c.cr_or_lf) << c.name;
    }
  }
}

// Only a long record's first characters are kept while its end is looked
// for, so the buffer stays the size of a block however long the record.
TEST(RecordBatches, ALongRecordKeepsTheBufferItsSize) {
  FakePlatform fake;
  fake.add_file("F", std::string(100000, 'x') + "\r\nend\r\n");
  reset_io(fake, {512, 512, 512});
  ASSERT_EQ(open_unit(22, "F", Missing::fail), status::ok);
  RecordBatch batch;
  ASSERT_EQ(read_records(22, width, batch), status::ok);
  ASSERT_EQ(batch.records, 2u);
  EXPECT_EQ(split(batch).front(), std::string(130, 'x') + std::string(100000 % 512, 'x'));
  EXPECT_LE(io().table.find(22)->in.size(), 512 + 192 + records_readable_after + 2);
  close_all();
}

}  // namespace
