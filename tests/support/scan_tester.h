// The scan held to one reference: the plain loop of one input statement a
// line and one LMATCH per line, written once here; and one runner that
// takes a file and its criteria through every path of the program's scan
// (every block size of one table, one to four threads, a disk file and a
// FIFO, the case's rule of line ends) and holds each path's report to the
// reference's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "search/criteria.h"

namespace testing_support {

/// The block sizes that every test of the scan runs with.  Reads of 1 to
/// 7 bytes make chunks of a few bytes, so that every refill, chunk and
/// record boundary falls inside a record somewhere and the ring of chunks
/// wraps; console reads and writes of 1 to 5 bytes cross every refill and
/// flush of those; reads of 64 bytes to 64 KiB; the program's own sizes
/// last.
inline constexpr lineio::BlockSizes block_sizes[] = {
    {1, 1, 1},      {2, 512, 512},   {3, 512, 512},   {5, 1, 1},         {7, 3, 5},
    {64, 512, 512}, {512, 512, 512}, {700, 512, 512}, {65536, 512, 512}, {},
};

/// One hit: the line's number and its text as the report shows it (its
/// first 130 characters, trailing blanks cut).
struct ScanHit {
  std::int32_t line = 0;
  std::string text;
  bool operator==(const ScanHit&) const = default;
};

/// What a scan of one file gives: its hits in line order, the status at
/// which the reading stopped (end of file or the failure) and the record
/// count there, as a failure report gives it.
struct ScanReport {
  std::vector<ScanHit> hits;
  lineio::IoStatus status = lineio::status::ok;
  std::uint32_t records = 0;
};

/// The reference: the file open on `unit` read by one input statement a
/// line into a 130-character field, each line numbered and given to
/// LMATCH, up to the end of the file or a failed read.  The unit stays
/// open.
ScanReport reference_scan(int unit, const kovlat::CRITERIA& c);

/// A file searched, and how.
struct ScanCase {
  std::string file;
  kovlat::CRITERIA criteria;
  lineio::LineEnds ends = lineio::LineEnds::cr_only;
  std::int64_t unreadable_at = -1;  // a byte of the file that no read can have; -1: none
};

/// The reference scan of the case in memory, with these block sizes.
ScanReport reference_scan(const ScanCase& c, const lineio::BlockSizes& sizes = {});

/// The hits as the report has them, one record each.
std::string report_lines(const std::vector<ScanHit>& hits);

/// What a case gave on every path of the program's scan.
struct PathsOutcome {
  std::string difference;        // the first path that differs from the reference, and how; empty: none
  int failed_reads = 0;          // the paths on which the reading ended with a failure
  bool read_by_workers = false;  // on some path the workers read the file at offsets
};

/// The ways a block size is run: one to four threads, on a disk file and
/// on a FIFO.
inline constexpr unsigned ways_a_size = 8;

/// The program's scan of the case (a list naming the one file) on every
/// path: every block size of the table, one to four threads, the file a
/// disk file and a FIFO.  Each path gives the reference's hits after the
/// file's heading; where the reference's read fails, the run ends through
/// the check, with exit status 4, at the same record of the searched unit.
/// With a `turn` from 0 up, each block size is run one way only, the way
/// moving on by one with each turn and each size: a table of many random
/// cases then meets every way at every size (eight turns in a row do)
/// for an eighth of the runs.
PathsOutcome scan_every_path(const ScanCase& c, int turn = -1);

}  // namespace testing_support
