// The report written many blocks at a time against the writer of one
// 512-byte block at a time: for reports shorter than a block, longer than
// a write and many writes long, and a file that takes no byte past a spot
// (a disk that fills up, the limit of a file's size, a spot that cannot be
// written) put at each block, at its start and within it, every run ends
// alike: exit status, the report's bytes, the console's bytes, the report's
// size on disk at each write to the console, and the failure report with
// its record count.  Each spot is tried again with a listed file whose
// read fails after some of its hits: the failure that comes first is the
// one reported.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "session.h"
#include "support/files.h"

namespace {

using search_testing::Session;

struct Outcome {
  int status = 0;
  std::string report, console, error_output;
  std::vector<std::size_t> report_at_console;  // bytes on disk at each console write
  int report_writes = 0;
};

/// The fault: the report takes no byte from `at` on (none when negative),
/// and B.TXT cannot be read at three quarters of its length if asked.
struct Limit {
  std::int64_t at;
  int error;
  bool bad_b = false;
};

// A.TXT has `hits` hit lines of 60 characters and lines without hits
// between them; the list names a missing file and a small one after it.
void add_fixture(Session& s, int hits) {
  s.answer({"", "dog", "", "", ""});
  s.add("ZIVK.EER", testing_support::built_error_file());
  s.add("KOVLAT.INP", "A.TXT\r\nMISSING.TXT\r\nB.TXT\r\n");
  std::string a;
  for (int n = 1; n <= hits; ++n) {
    std::string line = "line " + std::to_string(n) + " with a dog ";
    a += line + std::string(60 - line.size(), '-') + "\r\nno hit\r\n";
  }
  s.add("A.TXT", a);
  std::string b;
  for (int n = 1; n <= 20; ++n) b += "a dog on line " + std::to_string(n) + " of B" + std::string(40, '.') + "\r\n";
  s.add("B.TXT", b);
}

Outcome run(lineio::BlockSizes sizes, int hits, const Limit& limit, unsigned cpus = 1) {
  Session s(sizes, true);
  add_fixture(s, hits);
  s.fake.cpus = cpus;
  if (limit.at >= 0) s.fake.limit_file("KOVLAT.OUT", limit.at, limit.error);
  if (limit.bad_b)
    s.fake.fail_reads_at("B.TXT", static_cast<std::int64_t>(s.fake.file("B.TXT")->bytes.size() * 3 / 4), EIO);
  Outcome o;
  s.fake.after_write = [&s, &o](const std::string& path) {
    if (path == "0") o.report_at_console.push_back(s.fake.file("KOVLAT.OUT")->bytes.size());
  };
  o.status = s.run();
  o.report = s.report();
  o.console = s.console();
  o.error_output = s.fake.error_output;
  o.report_writes = static_cast<int>(s.fake.writes_to("KOVLAT.OUT").size());
  return o;
}

std::string difference(const Outcome& one_block, const Outcome& o) {
  if (o.status != one_block.status) return "exit status";
  if (o.report != one_block.report) return "report of " + std::to_string(o.report.size()) + " bytes";
  if (o.console != one_block.console) return "console:\n" + o.console;
  if (o.report_at_console != one_block.report_at_console) return "the report's size at a console write";
  if (o.error_output != one_block.error_output) return "failure report: " + o.error_output;
  return "";
}

// The spots of a report of `size` bytes: each block's start and a spot
// within it, up to the block after the last; `every` blocks apart past
// the first few.
std::vector<std::int64_t> spots(std::size_t size, std::size_t every) {
  std::vector<std::int64_t> out;
  for (std::size_t block = 0; block * 512 <= size + 512; block += block < 4 ? 1 : every) {
    out.push_back(static_cast<std::int64_t>(block * 512));
    out.push_back(static_cast<std::int64_t>(block * 512 + 77));
  }
  return out;
}

struct Case {
  lineio::BlockSizes sizes;  // the writer of many blocks
  int hits;
  std::size_t every;  // spots this many blocks apart
  std::vector<std::int64_t> more_spots;
};

// Four blocks a write and reads of 64 bytes; and the program's own sizes,
// whose writes of 256 KiB a report of 10000 hits crosses.
const Case cases[] = {
    {{64, 512, 512, 4}, 0, 1, {}},
    {{64, 512, 512, 4}, 3, 1, {}},
    {{64, 512, 512, 4}, 9, 1, {}},
    {{64, 512, 512, 4}, 40, 1, {}},
    {{64, 512, 512, 4}, 150, 1, {}},
    {{}, 30, 1, {}},
    {{}, 10000, 97, {262144 - 512, 262144 - 1, 262144, 262144 + 1, 262144 + 512, 524288, 524288 + 300}},
};

lineio::BlockSizes one_block_a_write(lineio::BlockSizes sizes) {
  sizes.blocks_a_disk_write = 1;
  return sizes;
}

TEST(ReportBlocks, EveryRunEndsAsWithOneBlockAWrite) {
  for (const Case& c : cases) {
    const lineio::BlockSizes one = one_block_a_write(c.sizes);
    Outcome whole = run(one, c.hits, {-1, 0});
    ASSERT_EQ(whole.status, 0) << whole.error_output;
    Outcome batched = run(c.sizes, c.hits, {-1, 0});
    ASSERT_EQ(difference(whole, batched), "") << c.hits << " hits";
    if (whole.report.size() > 2 * 512 * c.sizes.blocks_a_disk_write) {
      EXPECT_LT(batched.report_writes, whole.report_writes) << c.hits << " hits";
    }
    std::vector<std::int64_t> at = spots(whole.report.size(), c.every);
    at.insert(at.end(), c.more_spots.begin(), c.more_spots.end());
    int failed = 0;
    for (std::int64_t spot : at) {
      for (const Limit& limit :
           {Limit{spot, ENOSPC}, Limit{spot, EFBIG}, Limit{spot, EIO}, Limit{spot, ENOSPC, true}}) {
        Outcome expected = run(one, c.hits, limit);
        failed += expected.status == 4;
        for (unsigned cpus : {1u, 4u})
          ASSERT_EQ(difference(expected, run(c.sizes, c.hits, limit, cpus)), "")
              << c.hits << " hits, " << c.sizes.blocks_a_disk_write << " blocks a write, no byte from " << spot
              << ", error " << limit.error << ", B unreadable " << limit.bad_b << ", cpus " << cpus;
      }
    }
    EXPECT_GT(failed, 0) << c.hits << " hits";
  }
}

}  // namespace
