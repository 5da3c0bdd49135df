/*
 * Checks the program's file scan against a plain record-by-record scan of the same case.
 * scan_every_path gets the expected hits from reference_scan, runs program_scan with varying block
 * sizes, thread counts and file kinds, and has difference describe the first mismatch. Both scans
 * work on a fake platform of their own but share lineio's global state, so each resets it before
 * opening a unit and they must run one after the other.
 */
#include "support/scan_tester.h"

#include "lineio/lineio.h"
#include "search/lmatch.h"
#include "search/phases.h"
#include "search/text.h"
#include "support/fake_platform.h"
#include "support/report_text.h"

namespace testing_support {
namespace {

constexpr const char* searched = "A.TXT";

ScanHit hit_of(std::int32_t LINENO, const kovlat::LineText& TEXTLINE) {
  std::int32_t length = 0;
  kovlat::ICLEN(length, TEXTLINE.data(), kovlat::line_width);
  return {LINENO, std::string(TEXTLINE.data(), static_cast<std::size_t>(length))};
}

FakeFile& add_searched(FakePlatform& fake, const ScanCase& c, bool fifo) {
  FakeFile& f = fake.add_file(searched, c.file);
  f.pipe = fifo;
  // A negative unreadable_at means that no read is made to fail.
  if (c.unreadable_at >= 0) fake.fail_reads_at(searched, c.unreadable_at, 5);
  return f;
}

/// One path of the program's scan.
struct ScanPath {
  lineio::BlockSizes sizes;
  unsigned threads = 1;
  bool fifo = false;
};

std::string name_of(const ScanPath& p) {
  return "read block " + std::to_string(p.sizes.disk_read) + ", console read " + std::to_string(p.sizes.console_read) +
         ", write " + std::to_string(p.sizes.write) + ", " + std::to_string(p.threads) + " threads, " +
         (p.fifo ? "FIFO" : "disk file");
}

/// What the program's scan of a list naming the one file left.
struct ProgramScan {
  std::string report;
  int exit_status = -1;  // -1: the scan returned
  lineio::FailureContext failure;
  bool read_at = false;  // some read at an offset was made
  std::string error_output;
};

// Runs kovlat::scan_files on a list holding the one searched file. A normal return leaves
// exit_status at -1; an exit arrives as ExitCalled, and its status and lineio's last failure are
// kept.
ProgramScan program_scan(const ScanCase& c, const ScanPath& p) {
  FakePlatform fake;
  fake.cpus = p.threads;
  add_searched(fake, c, p.fifo);
  fake.add_file("KOVLAT.INP", std::string(searched) + "\r\n");
  fake.add_file("KOVLAT.OUT", "");
  lineio::reset_io(fake, p.sizes);
  lineio::set_line_ends(c.ends);
  ProgramScan r;
  try {
    if (lineio::open_unit(kovlat::list_unit, "KOVLAT.INP", lineio::Missing::fail) != lineio::status::ok ||
        lineio::open_unit(kovlat::report_unit, "KOVLAT.OUT", lineio::Missing::create) != lineio::status::ok) {
      // The report stays empty on this return, so difference finds a mismatch even where a failing
      // read was expected: the heading is missing.
      r.error_output = "the list or the report did not open";
      return r;
    }
    kovlat::scan_files(c.criteria);
    lineio::close_all();
  } catch (const ExitCalled& e) {
    r.exit_status = e.status;
    r.failure = lineio::last_failure();
  }
  r.report = fake.file("KOVLAT.OUT")->bytes;
  r.read_at = fake.calls(Op::read_at) > 0;
  r.error_output = fake.error_output;
  return r;
}

// Returns an empty string when the scans agree. The report is compared before the exit status, so
// a scan that fails midway must still have written the heading and the hits found before the
// failure.
std::string difference(const ScanReport& expected, const ProgramScan& got) {
  if (!got.error_output.empty() && expected.status == lineio::status::end_of_file)
    return "a failure: " + got.error_output;
  if (got.report != heading(searched) + report_lines(expected.hits)) return "the report:\n" + got.report;
  if (expected.status == lineio::status::end_of_file) return got.exit_status == -1 ? "" : "an exit";
  // From here on the reference ended in a failed read: the program must have exited with status 4,
  // naming the searched unit and the same record count.
  if (got.exit_status != 4) return "exit status " + std::to_string(got.exit_status);
  if (got.failure.unit != kovlat::searched_unit) return "the failed unit " + std::to_string(got.failure.unit);
  if (got.failure.record_count != expected.records)
    return "the failed record " + std::to_string(got.failure.record_count) + ", not " +
           std::to_string(expected.records);
  return "";
}

}  // namespace

// Reads one record at a time and matches each with LMATCH, numbering lines from 1. Any status but
// ok ends the loop and is kept, so end_of_file marks a complete scan and anything else a failure.
ScanReport reference_scan(int unit, const kovlat::CRITERIA& c) {
  ScanReport r;
  kovlat::LineText TEXTLINE, CMPLINE;
  for (std::int32_t LINENO = 1;; ++LINENO) {
    r.status = lineio::read_record(unit, kovlat::line_read_width, TEXTLINE);
    if (r.status != lineio::status::ok) break;
    if (kovlat::LMATCH(TEXTLINE, c, CMPLINE)) r.hits.push_back(hit_of(LINENO, TEXTLINE));
  }
  // Taken before the caller closes the units or resets lineio for the next scan.
  r.records = lineio::last_failure().record_count;
  return r;
}

ScanReport reference_scan(const ScanCase& c, const lineio::BlockSizes& sizes) {
  FakePlatform fake;
  add_searched(fake, c, false);
  lineio::reset_io(fake, sizes);
  lineio::set_line_ends(c.ends);
  ScanReport r;
  r.status = lineio::open_unit(kovlat::searched_unit, searched, lineio::Missing::fail, lineio::Access::read);
  // If the open fails, its status is returned with no hits.
  if (r.status == lineio::status::ok) r = reference_scan(kovlat::searched_unit, c.criteria);
  lineio::close_all();
  return r;
}

std::string report_lines(const std::vector<ScanHit>& hits) {
  std::string lines;
  for (const ScanHit& h : hits) lines += hit(h.line, h.text);
  return lines;
}

// A negative turn tries all ways at each block size. Otherwise one way is run per size, moving on
// by one with each size: turn 1 starts at way 1, then takes way 2, wrapping at ways_a_size.
// Running turns 0 to ways_a_size - 1 thus covers each pairing once.
PathsOutcome scan_every_path(const ScanCase& c, int turn) {
  PathsOutcome o;
  ScanReport expected;
  for (std::size_t k = 0; k < std::size(block_sizes); ++k) {
    const lineio::BlockSizes& sizes = block_sizes[k];
    // A FIFO is read by the same input statements, in the same blocks.  The
    // hits of a file read to its end are the same at every block size;
    // where a read fails, the record it fails at depends on the block.
    if (k == 0 || c.unreadable_at >= 0) expected = reference_scan(c, sizes);
    // A case without a planned read failure must reach end of file in the reference, or there is
    // nothing sound to compare with.
    if (c.unreadable_at < 0 && expected.status != lineio::status::end_of_file)
      return {.difference = "the reference did not read to the end: status " + std::to_string(expected.status)};
    for (unsigned way = 0; way < ways_a_size; ++way) {
      if (turn >= 0 && way != (static_cast<unsigned>(turn) + k) % ways_a_size) continue;
      // Ways 0 to 3 read a disk file with 1 to 4 threads; from way 4 on the file is a FIFO and the
      // thread counts repeat, so way 6 means three threads on a FIFO.
      ScanPath path{sizes, 1 + way % 4, way >= 4};
      ProgramScan got = program_scan(c, path);
      // Both tallies include the path about to be compared, so they are current even when a
      // difference ends the loop early.
      o.failed_reads += expected.status != lineio::status::end_of_file;
      o.read_by_workers = o.read_by_workers || got.read_at;
      std::string d = difference(expected, got);
      if (!d.empty()) {
        o.difference = name_of(path) + ": " + d;
        return o;
      }
    }
  }
  return o;
}

}  // namespace testing_support
