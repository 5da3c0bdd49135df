// Counting whole records in a buffer, 64 bytes at a time, against counting
// them one by one, under both record rules; the end of one record; where a
// record surely begins in bytes read from the middle of a file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lineio/records.h"
#include "lineio/records_plain.h"

namespace {

using lineio::LineEnds;
using lineio::npos;
using lineio::RecordRun;

constexpr LineEnds both_rules[] = {LineEnds::cr_only, LineEnds::cr_or_lf};

struct Case {
  const char* name;
  std::string_view bytes;
  std::size_t limit;
  RecordRun cr_only;  // records, next
  RecordRun cr_or_lf;
};

// A CR takes the byte after it, a CR or an LF included; a record is whole
// only when that byte lies before the limit.  An LF that no CR takes ends
// a record alone where LFs end records, and is a character elsewhere.
constexpr Case cases[] = {
    {"nothing", "", 0, {0, 0}, {0, 0}},
    {"CR LF lines", "ab\r\ncd\r\ne", 9, {2, 8}, {2, 8}},
    {"the byte after the last CR is missing", "ab\r\ncd\r", 7, {1, 4}, {1, 4}},
    {"the limit cuts off the taken byte", "ab\r\ncd\r\n", 7, {1, 4}, {1, 4}},
    {"a CR taken by the CR before it, then one taking the b", "a\r\r\rb\r\n", 7, {3, 7}, {3, 7}},
    {"a lone LF", "a\nb\r\n", 5, {1, 5}, {2, 5}},
    {"an empty record", "\r\nx", 3, {1, 2}, {1, 2}},
    {"LF lines", "ab\ncd\ne", 7, {0, 0}, {2, 6}},
    {"an LF just before the limit", "ab\n", 3, {0, 0}, {1, 3}},
    {"one LF alone", "\n", 1, {0, 0}, {1, 1}},
    {"a CR taking a CR, then an LF of its own", "a\r\r\nb", 6, {1, 3}, {2, 4}},
    {"an LF taken by a CR, then one of its own", "\r\n\n", 3, {1, 2}, {2, 3}},
    {"a Ctrl-Z is a character", "a\x1a\n", 3, {0, 0}, {1, 3}},
};

TEST(WholeRecords, FollowTheRecordRule) {
  for (const Case& c : cases) {
    std::span<const char> bytes(c.bytes.data(), c.bytes.size());
    for (LineEnds ends : both_rules) {
      RecordRun want = ends == LineEnds::cr_only ? c.cr_only : c.cr_or_lf;
      for (auto count : {lineio::whole_records, lineio::whole_records_plain}) {
        RecordRun run = count(bytes, c.limit, ends);
        EXPECT_EQ(run.records, want.records) << c.name;
        EXPECT_EQ(run.next, want.next) << c.name;
      }
    }
  }
}

// Random bytes rich in CRs and LFs, and CR LF lines with a stray byte
// here and there: CR and LF runs of every length, across the 64-byte
// windows and their edges.
std::string random_bytes(std::mt19937& random) {
  std::size_t size = std::uniform_int_distribution<std::size_t>(0, 700)(random);
  bool lines = std::uniform_int_distribution<int>(0, 2)(random) == 0;
  int strays = std::uniform_int_distribution<int>(0, 2)(random);
  int cr_share = std::uniform_int_distribution<int>(1, 60)(random);
  std::string bytes;
  while (bytes.size() < size) {
    int roll = std::uniform_int_distribution<int>(0, 999)(random);
    if (lines) {
      bytes += roll < 100 ? "\r\n" : (roll < 100 + strays ? "\n" : (roll < 100 + 2 * strays ? "\r" : "x"));
    } else {
      bytes += roll < 10 * cr_share ? '\r' : (roll < 10 * cr_share + 100 ? '\n' : 'x');
    }
  }
  return bytes;
}

TEST(WholeRecords, InWindowsEqualOneByOneOnRandomBytes) {
  std::mt19937 random(7);
  for (int round = 0; round < 600; ++round) {
    std::string bytes = random_bytes(random);
    std::span<const char> span(bytes.data(), bytes.size());
    for (LineEnds ends : both_rules) {
      for (std::size_t limit = 0; limit <= bytes.size(); limit += 1 + limit / 16) {
        RecordRun fast = lineio::whole_records(span, limit, ends);
        RecordRun plain = lineio::whole_records_plain(span, limit, ends);
        ASSERT_EQ(fast.records, plain.records) << "round " << round << " limit " << limit;
        ASSERT_EQ(fast.next, plain.next) << "round " << round << " limit " << limit;
      }
    }
  }
}

// The count of bytes just read also finds where a Ctrl-Z ends them: the
// records are those before the first Ctrl-Z, counted one by one, wherever
// it lies in the vector blocks or the bytes after them, and none at all.
TEST(CountReadRecords, EqualTheCountOfTheBytesBeforeTheFirstCtrlZ) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::string bytes = random_bytes(random);
    int stops = std::uniform_int_distribution<int>(0, 2)(random);
    for (int k = 0; k < stops && !bytes.empty(); ++k)
      bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)] = '\x1a';
    std::size_t first_stop = bytes.find('\x1a');
    std::size_t before = first_stop == std::string::npos ? bytes.size() : first_stop;
    std::span<const char> span(bytes.data(), bytes.size());
    for (LineEnds ends : both_rules) {
      lineio::ReadCount count = lineio::count_read_records(span, ends, {});
      std::size_t at = count.ctrl_z_at;
      RecordRun run = count.run;
      RecordRun plain = lineio::whole_records_plain(span.first(before), before, ends);
      ASSERT_EQ(at, first_stop == std::string::npos ? npos : first_stop) << "round " << round;
      ASSERT_EQ(run.records, plain.records) << "round " << round;
      ASSERT_EQ(run.next, plain.next) << "round " << round;
    }
  }
}

// The records between a record start and any limit, counted by the marks
// of the count of the bytes as they were read, equal those counted one by
// one: on CR LF lines (where the marks hold) and on any other bytes
// (where the count tells they do not, and none are given).  The marks not
// set hold garbage, the bytes read come to a whole number of KiB in some
// rounds, and the batch may go on past them by the line end that the end
// of the data gives its last record.
TEST(RecordsFrom, ByTheMarksEqualTheCountOneByOne) {
  std::mt19937 random(5);
  for (int round = 0; round < 80; ++round) {
    std::string bytes;
    bool lines = round % 2 == 0;
    while (bytes.size() < 9 * lineio::mark_every) {
      std::size_t width = std::uniform_int_distribution<std::size_t>(0, 150)(random);
      bytes += lines ? std::string(width, 'x') + "\r\n" : random_bytes(random);
    }
    if (round % 4 < 2) bytes.resize(bytes.size() / lineio::mark_every * lineio::mark_every);
    std::size_t read = bytes.size();
    std::string batch = bytes + "\r\n";
    std::span<const char> span(batch.data(), batch.size());
    for (LineEnds ends : both_rules) {
      std::vector<std::uint32_t> marks(read / lineio::mark_every + 1, 0xdeadbeef);
      lineio::ReadCount count = lineio::count_read_records(span.first(read), ends, marks);
      RecordRun whole = lineio::whole_records_plain(span.first(read), read, ends);
      ASSERT_EQ(count.run.records, whole.records) << "round " << round;
      if (lines) {
        ASSERT_GT(count.marks, 0u) << "round " << round;  // so the marks are what is tried
      }
      std::span<const std::uint32_t> held(marks.data(), count.marks);
      for (int k = 0; k < 40; ++k) {
        std::size_t limit = k == 0 ? batch.size() : std::uniform_int_distribution<std::size_t>(2, batch.size())(random);
        std::size_t skip = k == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, limit)(random);
        std::size_t from = lineio::whole_records_plain(span, skip, ends).next;
        RecordRun got = lineio::records_from(span, held, from, limit, ends);
        RecordRun want = lineio::whole_records_plain(span.subspan(from), limit - from, ends);
        ASSERT_EQ(got.records, want.records) << "round " << round << " from " << from << " limit " << limit;
        ASSERT_EQ(got.next, want.next) << "round " << round << " from " << from << " limit " << limit;
      }
    }
  }
}

TEST(RecordEnd, NeedsTheWholeLineEnd) {
  std::string_view text = "ab\r\ncd\r";
  std::span<const char> bytes(text.data(), text.size());
  EXPECT_EQ(lineio::record_end(bytes, 0), 2u);
  EXPECT_EQ(lineio::record_end(bytes, 4), npos);
  EXPECT_EQ(lineio::record_end(bytes, 7), npos);
  EXPECT_EQ(lineio::record_end(bytes.first(3), 0), npos);
  std::string_view lf_text = "ab\ncd";
  std::span<const char> lf_bytes(lf_text.data(), lf_text.size());
  EXPECT_EQ(lineio::record_end(lf_bytes, 0, LineEnds::cr_or_lf), 2u);
  EXPECT_EQ(lineio::record_end(lf_bytes.first(3), 0, LineEnds::cr_or_lf), 2u);
  EXPECT_EQ(lineio::record_end(lf_bytes, 0, LineEnds::cr_only), npos);
  EXPECT_EQ(lineio::record_end(lf_bytes, 3, LineEnds::cr_or_lf), npos);
}

// Each record of a batch, walked by its bounds, is what counting the
// records one by one makes of it.
TEST(BoundsInBatch, WalkTheRecordsThatTheCountGives) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = random_bytes(random);
    for (LineEnds ends : both_rules) {
      std::span<const char> span(bytes.data(), bytes.size());
      RecordRun run = lineio::whole_records_plain(span, bytes.size(), ends);
      std::size_t at = 0;
      for (std::uint32_t k = 0; k < run.records; ++k) {
        lineio::RecordBounds b = lineio::bounds_in_batch(span, at, ends);
        RecordRun one = lineio::whole_records_plain(span.subspan(at), b.next - at, ends);
        ASSERT_EQ(one.records, 1u) << "round " << round << " record " << k;
        ASSERT_EQ(at + one.next, b.next);
        ASSERT_TRUE(bytes[b.end] == '\r' || (ends == LineEnds::cr_or_lf && bytes[b.end] == '\n'));
        at = b.next;
      }
      ASSERT_EQ(at, run.next) << "round " << round;
    }
  }
}

// Wherever bytes read from the middle of a file begin, the record start
// found in them is a start of a record of the whole file, and no line end
// with a byte other than a CR before it comes before it.
TEST(FirstRecordStart, IsARecordStartOfTheWholeFile) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = random_bytes(random);
    for (LineEnds ends : both_rules) {
      std::vector<bool> starts(bytes.size() + 1, false);
      std::span<const char> span(bytes.data(), bytes.size());
      for (std::size_t at = 0; at <= bytes.size();) {
        starts[at] = true;
        RecordRun one = lineio::whole_records_plain(span.subspan(at), bytes.size() - at, ends);
        if (one.records == 0) break;
        lineio::RecordBounds b = lineio::bounds_in_batch(span, at, ends);
        at = b.next;
      }
      for (std::size_t from = 1; from + 1 < bytes.size(); from += 7) {
        std::size_t found = lineio::first_record_start(span.subspan(from - 1), 1, ends);
        if (found == npos) continue;
        ASSERT_TRUE(starts[from - 1 + found]) << "round " << round << " from " << from;
      }
    }
  }
}

}  // namespace
