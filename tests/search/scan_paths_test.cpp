// The whole scan of a file, bulk path and all, against the plain loop of one
// input statement and one LMATCH per line: the same hit lines for random
// files and criteria at every block size, each round on one of the ways of
// the scan (one to four threads, a disk file and a FIFO) at each size, the
// ways turning from round to round; and the same record count when a read
// fails part way.
#include <gtest/gtest.h>

#include <string>

#include "lineio/lineio.h"
#include "random_cases.h"
#include "support/scan_tester.h"

namespace {

using kovlat::CRITERIA;
using search_testing::Cases;
using testing_support::PathsOutcome;
using testing_support::scan_every_path;

// Records end mostly in CR LF, sometimes in a lone CR or a CR CR, and now
// and then (often, for a rule where LFs end records) in a lone LF; now and
// then a Ctrl-Z ends the data early.
std::string random_file(Cases& cases, const CRITERIA& c, lineio::LineEnds ends = lineio::LineEnds::cr_only) {
  std::string file;
  std::size_t lines = cases.one_in(10) ? 2000 : cases.below(60);
  std::size_t lfs = ends == lineio::LineEnds::cr_or_lf ? 10 : 1;
  for (std::size_t n = 0; n < lines; ++n) {
    file += cases.line(c);
    std::size_t roll = cases.below(20);
    file += roll == 0 ? "\r" : roll == 1 ? "\r\r" : roll < 2 + lfs ? "\n" : "\r\n";
  }
  if (cases.one_in(8)) file.insert(cases.below(file.size() + 1), "\x1a");
  return file;
}

// The rounds of a test are run in four parts, each part a test of its own
// that makes every round's case and runs those of its quarter, so that the
// parts can run side by side.
class ScanPaths : public ::testing::TestWithParam<int> {
 protected:
  bool is_mine(int round, int rounds) const { return round * 4 / rounds == GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Quarter, ScanPaths, ::testing::Range(0, 4));

// Every other round, LFs end records too.
TEST_P(ScanPaths, BulkPathGivesThePlainHitLines) {
  constexpr int rounds = 300;
  Cases cases(21);
  int read_by_workers = 0;  // rounds whose file the workers read by blocks
  for (int round = 0; round < rounds; ++round) {
    CRITERIA c = cases.criteria();
    lineio::LineEnds ends = round % 2 == 0 ? lineio::LineEnds::cr_only : lineio::LineEnds::cr_or_lf;
    std::string file = random_file(cases, c, ends);
    if (!is_mine(round, rounds)) continue;
    PathsOutcome o = scan_every_path({file, c, ends}, round);
    ASSERT_EQ(o.difference, "") << "round " << round << (round % 2 ? ", LFs end records" : "");
    read_by_workers += o.read_by_workers;
  }
  EXPECT_GT(read_by_workers, rounds / 4 / 4);
}

// A read error is reported for the record being read when it happens,
// after the hits of the records before it, whichever path took those: a
// spot of the file that cannot be read fails the serial read of its block
// and the workers' read of it alike.
TEST_P(ScanPaths, AReadErrorComesAtTheSameRecordAfterTheSameHits) {
  constexpr int rounds = 100;
  Cases cases(22);
  int failed = 0;  // rounds in which the read failed on some path
  for (int round = 0; round < rounds; ++round) {
    CRITERIA c = cases.criteria();
    lineio::LineEnds ends = round % 2 == 0 ? lineio::LineEnds::cr_only : lineio::LineEnds::cr_or_lf;
    std::string file;
    while (file.size() < 3000) file = random_file(cases, c, ends);
    auto spot = static_cast<std::int64_t>(cases.below(file.size()));
    if (!is_mine(round, rounds)) continue;
    PathsOutcome o = scan_every_path({file, c, ends, spot}, round);
    ASSERT_EQ(o.difference, "") << "round " << round;
    failed += o.failed_reads > 0;
  }
  EXPECT_GT(failed, rounds / 4 / 4);
}

}  // namespace
