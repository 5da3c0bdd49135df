// Counting whole records in a buffer, 64 bytes at a time, against counting
// them one by one; and the end of one record.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lineio/records.h"
#include "lineio/records_plain.h"

namespace {

using lineio::npos;
using lineio::record_end;
using lineio::RecordRun;
using lineio::whole_records;
using lineio::whole_records_plain;

struct Case {
  const char* name;
  std::string_view bytes;
  std::size_t limit;
  std::uint32_t records;
  std::size_t next;
};

// A CR takes the byte after it, a CR included; a record is whole only when
// that byte lies before the limit.
constexpr Case cases[] = {
    {"nothing", "", 0, 0, 0},
    {"CR LF lines", "ab\r\ncd\r\ne", 9, 2, 8},
    {"the byte after the last CR is missing", "ab\r\ncd\r", 7, 1, 4},
    {"the limit cuts off the taken byte", "ab\r\ncd\r\n", 7, 1, 4},
    {"a CR taken by the CR before it, then one taking the b", "a\r\r\rb\r\n", 7, 3, 7},
    {"a lone LF is an ordinary character", "a\nb\r\n", 5, 1, 5},
    {"an empty record", "\r\nx", 3, 1, 2},
};

TEST(WholeRecords, FollowTheRecordRule) {
  for (const Case& c : cases) {
    std::span<const char> bytes(c.bytes.data(), c.bytes.size());
    for (auto count : {whole_records, whole_records_plain}) {
      RecordRun run = count(bytes, c.limit);
      EXPECT_EQ(run.records, c.records) << c.name;
      EXPECT_EQ(run.next, c.next) << c.name;
    }
  }
}

// CR runs of every length, across the 64-byte windows and their edges.
TEST(WholeRecords, InWindowsEqualOneByOneOnRandomBytes) {
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::size_t size = std::uniform_int_distribution<std::size_t>(0, 700)(random);
    int cr_share = std::uniform_int_distribution<int>(1, 60)(random);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
      int roll = std::uniform_int_distribution<int>(0, 99)(random);
      bytes += roll < cr_share ? '\r' : (roll < cr_share + 10 ? '\n' : 'x');
    }
    std::span<const char> span(bytes.data(), bytes.size());
    for (std::size_t limit = 0; limit <= size; limit += 1 + limit / 16) {
      RecordRun fast = whole_records(span, limit);
      RecordRun plain = whole_records_plain(span, limit);
      ASSERT_EQ(fast.records, plain.records) << "round " << round << " limit " << limit;
      ASSERT_EQ(fast.next, plain.next) << "round " << round << " limit " << limit;
    }
  }
}

TEST(RecordEnd, NeedsTheCrAndTheByteAfterIt) {
  std::string_view text = "ab\r\ncd\r";
  std::span<const char> bytes(text.data(), text.size());
  EXPECT_EQ(record_end(bytes, 0), 2u);
  EXPECT_EQ(record_end(bytes, 4), npos);
  EXPECT_EQ(record_end(bytes, 7), npos);
  EXPECT_EQ(record_end(bytes.first(3), 0), npos);
}

}  // namespace
