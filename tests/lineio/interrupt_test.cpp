// What an interruption of the process (Ctrl-C, a request to terminate, a
// hang-up, any signal that ends it) leaves in the file being written: every
// record put out whole before it, in order, and nothing of a record begun,
// also when the saving's own write fails part way; and a file not yet
// written is left as it was.  The in-memory platform does what the real
// one's signal handler does with what the layer has published.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;
using testing_support::Interrupted;
using testing_support::Op;

const std::string old_report = "an old report, longer than some of the new ones\r\n";

// Records of lengths around the block sizes below, the empty one too.
std::vector<std::string> records() {
  std::vector<std::string> out;
  for (std::size_t length : {1u, 5u, 0u, 7u, 8u, 9u, 15u, 16u, 17u, 3u, 40u, 2u})
    out.push_back(" " + std::string(length, static_cast<char>('a' + out.size())));
  return out;
}

std::string whole(const std::vector<std::string>& records, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += records[i] + "\r\n";
  return text;
}

void put_out(const std::string& record) {
  constexpr Item line[] = {text_field()};
  const Value value[] = {std::string_view(record)};
  ASSERT_EQ(write_statement(21, line, value), status::ok);
}

constexpr std::size_t write_blocks[] = {1, 2, 3, 8, 16, 512};

// Guards against the report left empty (0 bytes, the old report cut) when
// a run was interrupted with its new text still in the buffer.  Blocks are
// written one at a time, or three to a write.
TEST(Interruption, TheFileHoldsEveryRecordPutOutBeforeIt) {
  const std::vector<std::string> all = records();
  for (std::size_t block : write_blocks) {
    for (std::size_t count = 0; count <= all.size() * 2; ++count) {
      FakePlatform fake;
      reset_io(fake, {512, 512, block, count % 2 == 0 ? 1u : 3u});
      fake.add_file("OUT", old_report);
      ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
      for (std::size_t i = 0; i < count / 2; ++i) put_out(all[i]);
      fake.interrupt();
      std::string expected = count / 2 == 0 ? old_report : whole(all, count / 2);
      EXPECT_EQ(fake.file("OUT")->bytes, expected) << "block " << block << ", records " << count;
    }
  }
}

// The cumulative length of the records that end at or before `bytes`.
std::string records_within(const std::vector<std::string>& all, std::size_t bytes) {
  std::size_t count = 0;
  while (count < all.size() && whole(all, count + 1).size() <= bytes) ++count;
  return whole(all, count);
}

// The nth write starts once n writes' worth of blocks have been filled:
// the records that end within them are whole, the one that goes on is cut
// off.  Blocks are written one at a time, or three to a write.
TEST(Interruption, DuringABlockWriteTheFileHoldsTheRecordsWholeBeforeIt) {
  const std::vector<std::string> all = records();
  for (std::size_t batch : {1u, 3u}) {
    for (std::size_t block : write_blocks) {
      const BlockSizes sizes{512, 512, block, batch};
      FakePlatform clean;
      reset_io(clean, sizes);
      ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
      for (const std::string& r : all) put_out(r);
      ASSERT_EQ(close_unit(21), status::ok);
      EXPECT_EQ(clean.pending(), nullptr) << "a closed unit is still saved";
      for (int n = 1; n <= clean.calls(Op::write); ++n) {
        FakePlatform fake;
        reset_io(fake, sizes);
        fake.add_file("OUT", old_report);
        fake.interrupt_at_write(n);
        ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
        EXPECT_THROW(
            {
              for (const std::string& r : all) put_out(r);
              close_unit(21);
            },
            Interrupted);
        EXPECT_EQ(fake.file("OUT")->bytes, records_within(all, static_cast<std::size_t>(n) * block * batch))
            << "block " << block << " times " << batch << ", write " << n;
      }
    }
  }
}

// Guards against a report left with part of a line when an interruption
// came after a write had failed (the disk full, the file at its size
// limit) and before the failure path ended: nothing was saved any more.
// The file holds what the writes moved; an interruption from then on cuts
// it after the last whole record among those bytes, and the unit's handle
// stays open for that through the closes of the failure path.
TEST(Interruption, AfterAFailedWriteItCutsTheFileAfterItsLastWholeRecord) {
  const std::vector<std::string> all = records();
  const std::size_t total = whole(all, all.size()).size();
  for (std::size_t batch : {1u, 3u}) {
    for (std::size_t block : write_blocks) {
      for (std::size_t limit = 0; limit < total; limit += 3) {
        FakePlatform fake;
        reset_io(fake, {512, 512, block, batch});
        fake.add_file("OUT", old_report);
        fake.limit_file("OUT", static_cast<std::int64_t>(limit), EFBIG);
        ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
        constexpr Item line[] = {text_field()};
        IoStatus s = status::ok;
        for (std::size_t i = 0; i < all.size() && s == status::ok; ++i) {
          const Value value[] = {std::string_view(all[i])};
          s = write_statement(21, line, value);
        }
        if (s == status::ok) s = close_all();
        std::string at =
            "block " + std::to_string(block) + " times " + std::to_string(batch) + ", limit " + std::to_string(limit);
        ASSERT_EQ(s, status::write_failed) << at;
        EXPECT_EQ(fake.file("OUT")->bytes, whole(all, all.size()).substr(0, limit)) << at;
        fake.interrupt();
        EXPECT_EQ(fake.file("OUT")->bytes, records_within(all, limit)) << at;
      }
    }
  }
}

// Guards against a saving whose write fails part way, as on a full disk,
// leaving the file ending in part of a record: it ends after the last
// record that reached it whole, or after the last one of the blocks
// written before when none did.
TEST(Interruption, ASavingThatWritesPartOfItsBytesLeavesTheRecordsWholeWithinThem) {
  const std::vector<std::string> all = records();
  for (std::size_t batch : {1u, 3u}) {
    for (std::size_t block : write_blocks) {
      for (std::size_t count = 1; count <= all.size(); ++count) {
        const std::size_t put = whole(all, count).size();
        const std::size_t written = (put - 1) / (block * batch) * (block * batch);  // the full writes before the last
        for (std::size_t reaching = 0; written + reaching <= put; ++reaching) {
          FakePlatform fake;
          reset_io(fake, {512, 512, block, batch});
          fake.add_file("OUT", old_report);
          ASSERT_EQ(open_unit(21, "OUT", Missing::create), status::ok);
          for (std::size_t i = 0; i < count; ++i) put_out(all[i]);
          fake.interrupt(reaching);
          EXPECT_EQ(fake.file("OUT")->bytes, records_within(all, written + reaching))
              << "block " << block << " times " << batch << ", records " << count << ", bytes reaching the file "
              << reaching;
        }
      }
    }
  }
}

}  // namespace
