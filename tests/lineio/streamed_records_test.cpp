// A file opened ahead and read a piece at a time against the same file read
// whole: the same records with the same line ends, whatever the size of the
// pieces; and a file that changed since its open, or holds a record longer
// than what may be kept, is left to its turn.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "internal/unit.h"
#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;
using testing_support::Op;

// The records of a batch by its rule, each with its line end.
void split_into(const RecordBatch& batch, std::vector<std::string>& records) {
  std::string_view bytes(batch.bytes.data(), batch.bytes.size());
  std::size_t at = 0;
  for (std::uint32_t k = 0; k < batch.records; ++k) {
    // b.next lies past the line end, so the substring keeps it: "ab\r\ncd\r\n" gives "ab\r\n" and
    // "cd\r\n". Two readings that differ only in a line end therefore compare unequal.
    RecordBounds b = bounds_in_batch(batch.bytes, at, batch.ends);
    records.emplace_back(bytes.substr(at, b.next - at));
    at = b.next;
  }
  // The records must fill the batch exactly; bytes of an unfinished record left at its end would
  // show here.
  EXPECT_EQ(at, bytes.size());
}

struct Read {
  bool whole = false;
  std::vector<std::string> records;
};

// A refused read leaves the records empty, since the batch is split only when the read succeeds.
Read read_whole(FakePlatform& fake, LineEnds ends) {
  reset_io(fake);
  set_line_ends(ends);
  std::optional<FileAhead> file = open_ahead("F", std::nullopt);
  EXPECT_TRUE(file.has_value());
  Read r;
  ReadBuffer buffer;
  RecordBatch batch;
  r.whole = read_whole_records(*file, buffer, batch);
  if (r.whole) split_into(batch, r.records);
  close_ahead(*file);
  return r;
}

// after_open runs between the open and the first piece, so a change made there comes after
// whatever the open learned of the file. An empty function leaves the file as it is.
Read read_streamed(FakePlatform& fake, LineEnds ends, std::size_t piece, std::size_t kept,
                   const std::function<void(FakePlatform&)>& after_open = {}) {
  reset_io(fake);
  set_line_ends(ends);
  std::optional<FileAhead> file = open_ahead("F", std::nullopt);
  EXPECT_TRUE(file.has_value());
  if (after_open) after_open(fake);
  Read r;
  ReadBuffer buffer;
  StreamedRecords streamed(*file, buffer, piece, kept);
  RecordBatch batch;
  // Each batch is split into strings of its own at once, so the records outlive the local buffer.
  while (streamed.next(batch)) {
    EXPECT_EQ(batch.ends, ends);
    split_into(batch, r.records);
  }
  // next() returning false ends the loop both at the end of the file and on giving up; only
  // whole() tells the two apart.
  r.whole = streamed.whole();
  close_ahead(*file);
  return r;
}

// below(n) draws from 0 to n - 1, so n must be at least 1.
std::string random_file(std::mt19937& random) {
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::string file;
  for (std::size_t lines = below(60); lines > 0; --lines) {
    // One line in eight has 100 characters, more than a piece of 64 holds; the others have 0 to
    // 19.
    for (std::size_t i = below(8) == 0 ? 100 : below(20); i > 0; --i) file += "ab \xe9"[below(4)];
    std::size_t roll = below(10);
    // A lone CR takes the first byte of the next line, and an LF ends a record only under
    // cr_or_lf.
    file += roll == 0 ? "\r" : roll == 1 ? "\r\r" : roll == 2 ? "\n" : "\r\n";
  }
  if (below(3) == 0) file += "the last line";
  // The + 1 allows a Ctrl-Z after the last byte, and keeps the range valid for an empty file.
  if (below(8) == 0) file.insert(below(file.size() + 1), "\x1a");
  return file;
}

TEST(StreamedRecords, GiveTheRecordsOfTheWholeFileInAnyPieces) {
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = random_file(random);
    for (LineEnds ends : {LineEnds::cr_only, LineEnds::cr_or_lf}) {
      FakePlatform fake;
      fake.add_file("F", bytes);
      Read whole = read_whole(fake, ends);
      ASSERT_TRUE(whole.whole);
      // Pieces of one byte part every CR from the byte it takes.
      for (std::size_t piece : {1u, 2u, 7u, 64u, 1000u}) {
        Read streamed = read_streamed(fake, ends, piece, 4096);
        SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(piece));
        EXPECT_TRUE(streamed.whole);
        EXPECT_EQ(streamed.records, whole.records);
      }
    }
  }
}

TEST(StreamedRecords, LeaveToItsTurnAFileThatChangedOrHasALongRecordOrFailsToRead) {
  const std::string text = "a line\r\nanother line\r\nthe third line\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t kept;
    std::function<void(FakePlatform&)> after_open;
  };
  const Case cases[] = {
      {"it grew", text, 4096, [&](FakePlatform& f) { f.file("F")->bytes += "more\r\n"; }},
      {"it shrank", text, 4096, [&](FakePlatform& f) { f.file("F")->bytes.resize(10); }},
      {"a record longer than what may be kept", text + std::string(300, 'x') + "\r\n", 100, {}},
      {"a read fails", text, 4096, [](FakePlatform& f) { f.fail(Op::read_at, 2, EIO); }},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.add_file("F", c.bytes);
    // Only the verdict is compared; records handed out before the failure do not count.
    EXPECT_FALSE(read_streamed(fake, LineEnds::cr_only, 16, c.kept, c.after_open).whole) << c.what;
  }
  FakePlatform fake;
  fake.add_file("F", text + std::string(300, 'x') + "\r\n");
  // The long record takes 302 bytes with its line end: too many for 100, but within 400.
  EXPECT_TRUE(read_streamed(fake, LineEnds::cr_only, 16, 400).whole) << "the same record, room kept for it";
}

}  // namespace
