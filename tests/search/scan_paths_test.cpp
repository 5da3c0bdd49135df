// The whole scan of a file, bulk path and all, against the plain loop of one
// input statement and one LMATCH per line: the same hit lines for random
// files and criteria with every block size, and the same record count when
// a read fails part way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "random_cases.h"
#include "search/lmatch.h"
#include "search/phases.h"
#include "support/fake_platform.h"

namespace {

using search_testing::Cases;
using kovlat::CRITERIA;
using testing_support::ExitCalled;
using testing_support::FakePlatform;
using testing_support::Op;

constexpr const char* searched = "A.TXT";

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

std::string hit_line(std::int32_t LINENO, const kovlat::LineText& TEXTLINE) {
  std::int32_t length = 0;
  kovlat::ICLEN(length, TEXTLINE.data(), kovlat::line_width);
  char number[16];
  std::snprintf(number, sizeof number, " %6d>", LINENO);
  return number + std::string(TEXTLINE.data(), static_cast<std::size_t>(length)) + "\r\n";
}

struct PlainResult {
  std::string hits;
  lineio::IoStatus status = 0;
  std::uint32_t failed_record = 0;
};

// The reference: every line through read_record and LMATCH.
PlainResult plain_scan(FakePlatform& fake, const CRITERIA& c, lineio::BlockSizes sizes,
                       lineio::LineEnds ends = lineio::LineEnds::cr_only) {
  lineio::reset_io(fake, sizes);
  lineio::set_line_ends(ends);
  PlainResult r;
  EXPECT_EQ(lineio::open_unit(kovlat::searched_unit, searched, lineio::Missing::fail), 0);
  kovlat::LineText TEXTLINE, CMPLINE;
  for (std::int32_t LINENO = 1;; ++LINENO) {
    r.status = lineio::read_record(kovlat::searched_unit, kovlat::line_read_width, TEXTLINE);
    if (r.status != 0) break;
    if (kovlat::LMATCH(TEXTLINE, c, CMPLINE)) r.hits += hit_line(LINENO, TEXTLINE);
  }
  r.failed_record = lineio::last_failure().record_count;
  lineio::close_all();
  return r;
}

const std::string heading = std::string(" --- FILE: ") + "A.TXT       " + "\r\n";

// The program's scan of a list naming the one file, on `threads` threads;
// the report's bytes.
std::string program_scan(FakePlatform& fake, const CRITERIA& c, lineio::BlockSizes sizes, int& exit_status,
                         unsigned threads = 1, lineio::LineEnds ends = lineio::LineEnds::cr_only) {
  fake.cpus = threads;
  fake.add_file("KOVLAT.INP", std::string(searched) + "\r\n");
  fake.add_file("KOVLAT.OUT", "");
  lineio::reset_io(fake, sizes);
  lineio::set_line_ends(ends);
  exit_status = -1;
  try {
    EXPECT_EQ(lineio::open_unit(kovlat::list_unit, "KOVLAT.INP", lineio::Missing::fail), 0);
    EXPECT_EQ(lineio::open_unit(kovlat::report_unit, "KOVLAT.OUT", lineio::Missing::create), 0);
    kovlat::scan_files(c);
    lineio::close_all();
  } catch (const ExitCalled& e) {
    exit_status = e.status;
  }
  return fake.file("KOVLAT.OUT")->bytes;
}

constexpr lineio::BlockSizes block_sizes[] = {
    {1, 512, 512}, {2, 512, 512}, {3, 512, 512}, {7, 512, 512}, {64, 512, 512}, {700, 512, 512}, {65536, 512, 512},
};

// Every other round, LFs end records too.
TEST(Scan, BulkPathGivesThePlainHitLines) {
  Cases cases(21);
  int read_by_workers = 0;  // rounds whose file the workers read by blocks
  for (int round = 0; round < 600; ++round) {
    CRITERIA c = cases.criteria();
    lineio::LineEnds ends = round % 2 == 0 ? lineio::LineEnds::cr_only : lineio::LineEnds::cr_or_lf;
    FakePlatform fake;
    fake.add_file(searched, random_file(cases, c, ends));
    lineio::BlockSizes sizes = block_sizes[cases.below(std::size(block_sizes))];
    PlainResult plain = plain_scan(fake, c, sizes, ends);
    ASSERT_EQ(plain.status, lineio::status::end_of_file);
    int exit_status = 0;
    std::string report = program_scan(fake, c, sizes, exit_status, 1, ends);
    ASSERT_EQ(exit_status, -1) << fake.error_output;
    std::string what = "round " + std::to_string(round) + (round % 2 ? ", LFs end records" : "");
    ASSERT_EQ(report, heading + plain.hits) << what << " block " << sizes.disk_read;
    unsigned threads = 2 + static_cast<unsigned>(round) % 3;
    int reads_at = fake.calls(Op::read_at);
    ASSERT_EQ(program_scan(fake, c, sizes, exit_status, threads, ends), report) << what << ", threads";
    read_by_workers += fake.calls(Op::read_at) > reads_at;
  }
  EXPECT_GT(read_by_workers, 150);
}

// A read error is reported for the record being read when it happens,
// after the hits of the records before it, whichever path took those: a
// spot of the file that cannot be read fails the serial read of its block
// and the workers' read of it alike.
TEST(Scan, AReadErrorComesAtTheSameRecordAfterTheSameHits) {
  Cases cases(22);
  for (int round = 0; round < 200; ++round) {
    CRITERIA c = cases.criteria();
    lineio::LineEnds ends = round % 2 == 0 ? lineio::LineEnds::cr_only : lineio::LineEnds::cr_or_lf;
    std::string file;
    while (file.size() < 3000) file = random_file(cases, c, ends);
    lineio::BlockSizes sizes{64 + cases.below(900), 512, 512};
    auto spot = static_cast<std::int64_t>(cases.below(file.size()));
    FakePlatform plain_fake;
    plain_fake.add_file(searched, file);
    plain_fake.fail_reads_at(searched, spot, 5);
    PlainResult plain = plain_scan(plain_fake, c, sizes, ends);
    if (plain.status != lineio::status::read_failed) continue;  // the data ended first
    for (unsigned threads : {1u, 3u}) {
      FakePlatform fake;
      fake.add_file(searched, file);
      fake.fail_reads_at(searched, spot, 5);
      int exit_status = 0;
      std::string report = program_scan(fake, c, sizes, exit_status, threads, ends);
      ASSERT_EQ(exit_status, 4);
      EXPECT_EQ(lineio::last_failure().record_count, plain.failed_record) << "round " << round;
      EXPECT_EQ(lineio::last_failure().unit, kovlat::searched_unit);
      EXPECT_EQ(report, heading + plain.hits) << "round " << round << ", threads " << threads;
    }
  }
}

}  // namespace
