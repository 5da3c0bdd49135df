// The whole scan of a file, bulk path and all, against the plain loop of one
// input statement and one LMATCH per line: the same hit lines for random
// files and criteria at every block size, each round on one of the ways of
// the scan (one to four threads, a disk file and a FIFO) at each size, the
// ways turning from round to round; and the same record count when a read
// fails part way.
#include <gtest/gtest.h>

#include <string>

#include "lineio/lineio.h"
#include "search/text.h"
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

// Where the CRs do not tell the records, the search that counts them as it
// goes stops and the rest is searched once they are counted: a Ctrl-Z in a
// hit line (within the columns searched, past them, in the first line), a
// CR right after a CR inside the text or ending a hit line, and each after
// more than a block of hit lines, so that hits were handed out before it.
TEST(ScanPaths, TheLinesWhereACountOfCrsDoesNotTellTheRecordsGiveThePlainHitLines) {
  CRITERIA c;
  c.EXACTFLAG = ' ';
  c.ANDFLAG = ' ';
  c.NSTR = 1;
  c.STRTAB[0].STRTEXT.fill(' ');
  std::string("DOG").copy(c.STRTAB[0].STRTEXT.data(), 3);
  kovlat::ICLEN(c.STRTAB[0].STRLEN, c.STRTAB[0].STRTEXT.data(), kovlat::string_width);
  c.STRTAB[0].WORDFLAG = ' ';
  std::string lines;
  for (int k = 0; k < 40; ++k) lines += "a dog and a cat\r\nno\r\n";
  const std::string past = std::string(140, 'x');
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"a Ctrl-Z in a hit line's searched columns", lines + "the dog\x1a and more\r\ndog\r\n"},
      {"a Ctrl-Z in a hit line past its searched columns", lines + "the dog" + past + "\x1a dog\r\ndog\r\n"},
      {"a Ctrl-Z in the first line", "dog \x1a\r\n" + lines},
      {"a Ctrl-Z in a line without a hit", lines + "cat\x1a\r\ndog\r\n"},
      {"a CR right after a CR in the text", lines + "cat\r\r\rdog\r\nthe dog\r\n" + lines},
      {"a hit line that ends in a CR CR", lines + "the dog\r\rdog\r\n" + lines},
      {"a long hit line that ends in a CR CR", lines + "the dog" + past + "\r\r" + lines},
  };
  for (const auto& k : cases) {
    PathsOutcome o = scan_every_path({k.file, c});
    EXPECT_EQ(o.difference, "") << k.what;
  }
}

}  // namespace
